/* The document state, the save record at its front, and the file
 * information record the filter fills for the host at open. */
#ifndef VUDIR_DECODE_DOC_STATE_H
#define VUDIR_DECODE_DOC_STATE_H

#include "input/host_io.h" /* VW_STATIC_ASSERT */

#ifdef __cplusplus
extern "C" {
#endif

#define VW_MAX_TABS 251 /* a format line's 251st marker ends it */
#define VW_SAVE_SIZE 20 /* bytes of VwSaveData */
#define VW_DOCSTATE_SIZE 280

/* Everything the filter knows about its place in one document. It lies at
 * the very start of VwProc. The first eight fields are the save record the
 * host keeps and hands back; they must stay first and packed. */
typedef struct VwDocState {
  uint32_t pos;              /* offset to resume at; set by VwStreamTell and VwSetData */
  uint32_t rulerPos;         /* offset of the first byte of the format line in force */
  uint16_t spacing;          /* line spacing in twips */
  uint16_t font;             /* current font number */
  uint16_t inRegion;         /* 1 while inside the marked region */
  int16_t attrs;             /* character attribute flags 2, 4, 8, 16 */
  uint16_t indent;           /* column the next line starts at (hanging indent), 0 for none */
  uint16_t height;           /* character height in half points */
  uint8_t tabs[VW_MAX_TABS]; /* tab-stop columns of the format line in force */
  int16_t tabCount;          /* valid entries at the front of tabs, 0 to 251 */
  uint16_t column;           /* current column in the line being decoded */
  uint8_t reserved[4];       /* cleared at open, otherwise unused */
} VwDocState;

VW_STATIC_ASSERT(offsetof(VwDocState, pos) == 0, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, rulerPos) == 4, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, spacing) == 8, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, font) == 10, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, inRegion) == 12, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, attrs) == 14, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, indent) == 16, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, height) == 18, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, tabs) == VW_SAVE_SIZE, "save record is the first 20 bytes");
VW_STATIC_ASSERT(offsetof(VwDocState, tabCount) == 272, "VwDocState layout");
VW_STATIC_ASSERT(offsetof(VwDocState, column) == 274, "VwDocState layout");
VW_STATIC_ASSERT(sizeof(VwDocState) == VW_DOCSTATE_SIZE, "VwDocState is 280 bytes");

/* Attribute flags in VwDocState.attrs. */
#define VW_ATTR_FLAG_2 0x02  /* host attribute 2 */
#define VW_ATTR_FLAG_4 0x04  /* host attribute 4 */
#define VW_ATTR_FLAG_11 0x08 /* host attribute 11 */
#define VW_ATTR_FLAG_10 0x10 /* host attribute 10 */

/* The host's file information record. The filter writes bytes 0 to 7 as one
 * 64-bit unit and the format name with its NUL at byte 24; nothing else. */
typedef struct VwFileInfo {
  uint64_t typeWord;     /* 0x0001010000000078: file type 0x78, then 0, 0, 0, 0, 1, 1, 0 */
  uint8_t hostOwned[16]; /* never written by the filter */
  char name[16];         /* "OfficeWriter" and its NUL in the first 13 bytes */
} VwFileInfo;

VW_STATIC_ASSERT(offsetof(VwFileInfo, typeWord) == 0, "VwFileInfo layout");
VW_STATIC_ASSERT(offsetof(VwFileInfo, name) == 24, "VwFileInfo layout");

#define VW_FILEINFO_TYPE_WORD 0x0001010000000078ull

#ifdef __cplusplus
}
#endif

#endif
