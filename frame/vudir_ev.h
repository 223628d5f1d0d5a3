/* vudir_ev: the OfficeWriter import filter, as a host engine sees it.
 *
 * This header is the whole contract: the records the host and the filter
 * share, the host output routines the filter calls by id, the table of entry
 * points, and the exported names. Every layout is fixed to the byte and
 * asserted where it is declared. Widths are exact: a 16-bit id is a 16-bit
 * parameter, and the filter never relies on the upper bits of a register.
 *
 * Order of calls on one document:
 *   VwGetRtns, VwAllocProc, VwLocalUp, VwSetSoRtn per routine, VwSetUser,
 *   VwStreamOpen, VwStreamSection, VwStreamRead until the end break
 *   (with VwStreamTell + VwGetData to record a chunk end and VwSetData +
 *   VwStreamSeek to come back to one), VwLocalDown, VwFreeProc.
 */
#ifndef VUDIR_FRAME_VUDIR_EV_H
#define VUDIR_FRAME_VUDIR_EV_H

#include "decode/doc_state.h"
#include "decode/tab_stop.h"
#include "input/host_io.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VW_BUILDING_FILTER)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

/* ---- Host output routines ------------------------------------------------
 *
 * Known by id from 1 to 150. Every call passes the routine's own arguments,
 * then the two user values from VwSetUser. Only the break routine's result
 * is looked at: low 16 bits equal to 1 ask the decoder to stop (outside the
 * marked region). SOAbort must not return.
 */
/* The stored form of any routine; the filter casts it back to the id's type
 * to call it. void (*)(void) is the type compilers accept as the generic one. */
typedef void (*VwRoutine)(void);

enum {
  VW_SO_CHAR = 1,          /* SOEmitChar(byte) */
  VW_SO_SPECIAL_CHAR = 2,  /* SOEmitSpecialChar(1 tab, 4 after 0xC1 break, 6 at 0xF0) */
  VW_SO_CHAR_HEIGHT = 3,   /* SOEmitCharHeight(half points) */
  VW_SO_TAB_STOP = 4,      /* SOEmitTabStop(const VwTabStop*) */
  VW_SO_BREAK = 5,         /* SOEmitBreak(1 paragraph or 2 document end, 0) */
  VW_SO_SECTION = 18,      /* SOEmitSection(0, 0, 0) */
  VW_SO_ABORT = 20,        /* SOAbort(9) */
  VW_SO_FONT = 31,         /* SOEmitFont(font) */
  VW_SO_SPACING = 33,      /* SOEmitSpacing(3, twips, 0, 0) */
  VW_SO_REGION_BEGIN = 49, /* SOEmitRegionBegin(0xA00A0000, offset after 0xDE, 0 as 64 bits) */
  VW_SO_REGION_END = 50,   /* SOEmitRegionEnd(0xA00A0000, 0xFFFFFFFF) */
  VW_SO_PROPERTY = 141,    /* SOEmitProperty(code, value1, value2, value3) */
  VW_SO_MAX_ID = 150
};

typedef int32_t (*SOEmitCharFn)(uint32_t ch, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitSpecialCharFn)(uint32_t kind, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitCharHeightFn)(uint32_t height, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitTabStopFn)(const VwTabStop* stop, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitBreakFn)(uint32_t kind, uint32_t zero, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitSectionFn)(uint32_t a, uint32_t b, uint32_t c, uint64_t user1,
                                   uint64_t user2);
typedef int32_t (*SOAbortFn)(uint32_t code, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitFontFn)(uint32_t font, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitSpacingFn)(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b,
                                   uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitRegionBeginFn)(uint32_t tag, uint32_t offset, uint64_t zero, uint64_t user1,
                                       uint64_t user2);
typedef int32_t (*SOEmitRegionEndFn)(uint32_t tag, uint32_t all, uint64_t user1, uint64_t user2);
typedef int32_t (*SOEmitPropertyFn)(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3,
                                    uint64_t user1, uint64_t user2);

/* Codes of SOEmitProperty. */
enum {
  VW_PROP_ATTRIBUTE = 8,  /* attribute 2, 4, 10 or 11; 1 on, 0 off */
  VW_PROP_PARAGRAPH = 12, /* 3 for a line after byte 0x04, else 1 */
  VW_PROP_INDENT = 13,    /* hanging indent in twips, or 0 */
  VW_PROP_TABS_BEGIN = 21,
  VW_PROP_TABS_END = 23
};

#define VW_REGION_TAG 0xA00A0000u
#define VW_END_OF_FILE 9 /* result of open and seek, and the abort code */

/* ---- The instance block -------------------------------------------------- */

#define VW_RTN_A_SLOTS 127
#define VW_RTN_B_SLOTS 21
#define VW_PROC_SIZE 1512

/* One document's memory: host memory by handle, locked at one address from
 * VwAllocProc to VwFreeProc. The user values go back to the host untouched
 * with every output call and mean nothing to the filter. */
typedef struct VwProc {
  VwDocState docState;            /* document state; its first 20 bytes are the save record */
  VwRoutine rtnA[VW_RTN_A_SLOTS]; /* routine table A */
  void* unusedWords[2];           /* never read or written */
  VwRoutine rtnB[VW_RTN_B_SLOTS]; /* routine table B */
  uint64_t user1;                 /* first value of VwSetUser */
  uint64_t user2;                 /* second value of VwSetUser */
  uint64_t unusedWord;            /* never read or written */
  uint64_t procHandle;            /* the host handle of this block, never 0 */
} VwProc;

VW_STATIC_ASSERT(offsetof(VwProc, docState) == 0, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, rtnA) == 280, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, unusedWords) == 1296, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, rtnB) == 1312, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, user1) == 1480, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, user2) == 1488, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, unusedWord) == 1496, "VwProc layout");
VW_STATIC_ASSERT(offsetof(VwProc, procHandle) == 1504, "VwProc layout");
VW_STATIC_ASSERT(sizeof(VwProc) == VW_PROC_SIZE, "VwProc is 1512 bytes");

/* ---- Identity ------------------------------------------------------------ */

#define VW_FILTER_ID 1051
#define VW_FILE_TYPE 0x78

/* The exported identity record. The filter never writes it. */
typedef struct VwOverlayIdRecord {
  uint16_t id;       /* 1051, the filter's id number */
  uint8_t fileType;  /* 0x78 */
  char name[13];     /* "OfficeWriter" and its NUL */
  uint8_t zero[344]; /* all 0 */
} VwOverlayIdRecord;

VW_STATIC_ASSERT(offsetof(VwOverlayIdRecord, fileType) == 2, "VwOwOverlayId layout");
VW_STATIC_ASSERT(offsetof(VwOverlayIdRecord, name) == 3, "VwOwOverlayId layout");
VW_STATIC_ASSERT(offsetof(VwOverlayIdRecord, zero) == 16, "VwOwOverlayId layout");
VW_STATIC_ASSERT(sizeof(VwOverlayIdRecord) == 360, "VwOwOverlayId is 360 bytes");

VW_EXPORT extern const VwOverlayIdRecord VwOwOverlayId;
/* Points at a NUL, the marker text, and a NUL: read as a string at the
 * address it holds it is empty; the marker begins one byte further on. */
VW_EXPORT extern const char* const version;

/* ---- Entry points -------------------------------------------------------- */

VW_EXPORT int32_t VwGetInfo(void* answer, uint16_t query);

VW_EXPORT VwProc* VwAllocProc(void);
VW_EXPORT void VwFreeProc(VwProc* proc);
VW_EXPORT void VwSetUser(uint64_t user1, uint64_t user2, VwProc* proc);
VW_EXPORT void VwSetSoRtn(int16_t id, VwRoutine routine, VwProc* proc);
VW_EXPORT int32_t SODummy(void);

VW_EXPORT void VwLocalUp(HostIO* io, VwReader** readerOut, VwProc* proc);
VW_EXPORT void VwLocalDown(VwReader* reader, HostIO** ioOut);

VW_EXPORT int32_t VwStreamOpen(VwReader* reader, void* unused2, void* unused3, VwFileInfo* fileInfo,
                               VwProc* proc);
VW_EXPORT int32_t VwStreamSection(void* unused, VwProc* proc);
VW_EXPORT int32_t VwStreamRead(VwReader* reader, VwProc* proc);
VW_EXPORT int32_t VwStreamTell(VwReader* reader, VwProc* proc);
VW_EXPORT int32_t VwStreamSeek(VwReader* reader, VwProc* proc);
VW_EXPORT void VwGetData(void* buffer, VwProc* proc);
VW_EXPORT void VwSetData(const void* buffer, VwProc* proc);

/* Accepted for the host's sake; they read nothing and do nothing. */
VW_EXPORT void VwStreamClose(VwReader* reader, VwProc* proc);
VW_EXPORT void VwStreamReadRecord(VwReader* reader, VwProc* proc);
VW_EXPORT int32_t VwDoSpecial(VwReader* reader, uint32_t request, void* data, VwProc* proc);
VW_EXPORT void VwGetSectionDataFunc(void* func, VwProc* proc);
VW_EXPORT void VwSetSectionDataFunc(void* func, VwProc* proc);

/* ---- The table of entry points -------------------------------------------
 *
 * 36 pointer-sized slots in host memory. VwGetRtns always clears slots 34
 * and 35; `count` selects how much else it writes (0: nothing; 1 and up:
 * slots 0 to 17; above 18: slot 18; above 22: 19 to 22; above 29: 23 to 33).
 * A slot it does not write keeps what the host put there.
 */
#define VW_RTNS_SLOTS 36

typedef struct VwRtns {
  int32_t (*streamOpen)(VwReader*, void*, void*, VwFileInfo*, VwProc*); /* 0 */
  int32_t (*streamSection)(void*, VwProc*);                             /* 1 */
  int32_t (*streamRead)(VwReader*, VwProc*);                            /* 2 */
  int32_t (*streamTell)(VwReader*, VwProc*);                            /* 3 */
  int32_t (*streamSeek)(VwReader*, VwProc*);                            /* 4 */
  int32_t (*getInfo)(void*, uint16_t);                                  /* 5 */
  void (*getData)(void*, VwProc*);                                      /* 6 */
  void (*setData)(const void*, VwProc*);                                /* 7 */
  void (*localUp)(HostIO*, VwReader**, VwProc*);                        /* 8 */
  void (*localDown)(VwReader*, HostIO**);                               /* 9 */
  VwProc* (*allocProc)(void);                                           /* 10 */
  void (*freeProc)(VwProc*);                                            /* 11 */
  void (*setUser)(uint64_t, uint64_t, VwProc*);                         /* 12 */
  void (*setSoRtn)(int16_t, VwRoutine, VwProc*);                        /* 13 */
  void (*streamClose)(VwReader*, VwProc*);                              /* 14 */
  void* slot15;                                                         /* 15: null */
  void* slot16;                                                         /* 16: null */
  void (*streamReadRecord)(VwReader*, VwProc*);                         /* 17 */
  int32_t (*doSpecial)(VwReader*, uint32_t, void*, VwProc*);            /* 18 */
  void* nullSlots[VW_RTNS_SLOTS - 19];                                  /* 19 to 35: null */
} VwRtns;

VW_STATIC_ASSERT(offsetof(VwRtns, setSoRtn) == 13 * sizeof(void*), "VwRtns layout");
VW_STATIC_ASSERT(offsetof(VwRtns, streamReadRecord) == 17 * sizeof(void*), "VwRtns layout");
VW_STATIC_ASSERT(offsetof(VwRtns, doSpecial) == 18 * sizeof(void*), "VwRtns layout");
VW_STATIC_ASSERT(sizeof(VwRtns) == VW_RTNS_SLOTS * sizeof(void*), "VwRtns has 36 slots");

VW_EXPORT void VwGetRtns(VwRtns* rtns, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif
