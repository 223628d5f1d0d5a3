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

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VW_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VW_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(VW_BUILDING_FILTER)
#define VW_EXPORT __attribute__((visibility("default")))
#else
#define VW_EXPORT
#endif

/* ---- The host's I/O object and the reader over it ------------------------
 *
 * The host fills a HostIO and hands it to VwLocalUp, and receives a VwReader
 * back, which it passes unchanged to every entry point that reads.
 */
typedef struct HostIO HostIO;

/* The host's I/O object. The filter sees a record that begins with nine
 * pointer-sized operation entries and may go on with whatever the host
 * keeps; every operation receives the object itself first. The filter
 * never closes or frees it.
 *
 * What the reader relies on, entry by entry:
 *  - read:   must always be set. Places up to `want` bytes at `buf` and
 *            stores how many through `got` (0 at end of file); result 0 is
 *            success, anything else a failure.
 *  - seek:   must always be set. Origin 0 counts from the start of the file;
 *            result 0 means the next read starts at `offset`. Positioned
 *            seeks always come through here, even when seek64 is offered.
 *  - tell:   set whenever the 64-bit pair is not offered. Stores the offset
 *            at which the next read would start; its result is ignored.
 *  - info:   must always be set. Asked with query 24 before every refill;
 *            a result of 0 lets the reader use seek64 and tell64 when both
 *            entries are non-null.
 *  - seek64, tell64: as seek and tell, 64 bits wide; either may be null.
 *  - reserved0, reserved2, reserved6: never touched by the filter.
 */
struct HostIO {
  void* reserved0;                                                      /* entry 0: unused */
  int32_t (*read)(HostIO* io, void* buf, uint32_t want, uint32_t* got); /* entry 1 */
  void* reserved2;                                                      /* entry 2: unused */
  int32_t (*seek)(HostIO* io, int32_t origin, int32_t offset);          /* entry 3 */
  int32_t (*tell)(HostIO* io, uint32_t* offset);                        /* entry 4 */
  int32_t (*info)(HostIO* io, uint32_t query, void* arg);               /* entry 5: arg is null */
  void* reserved6;                                                      /* entry 6: unused */
  int32_t (*seek64)(HostIO* io, int32_t origin, int64_t offset);        /* entry 7, may be null */
  int32_t (*tell64)(HostIO* io, uint64_t* offset);                      /* entry 8, may be null */
};

VW_STATIC_ASSERT(offsetof(HostIO, read) == 1 * sizeof(void*), "HostIO read is entry 1");
VW_STATIC_ASSERT(offsetof(HostIO, seek) == 3 * sizeof(void*), "HostIO seek is entry 3");
VW_STATIC_ASSERT(offsetof(HostIO, tell) == 4 * sizeof(void*), "HostIO tell is entry 4");
VW_STATIC_ASSERT(offsetof(HostIO, info) == 5 * sizeof(void*), "HostIO info is entry 5");
VW_STATIC_ASSERT(offsetof(HostIO, seek64) == 7 * sizeof(void*), "HostIO seek64 is entry 7");
VW_STATIC_ASSERT(offsetof(HostIO, tell64) == 8 * sizeof(void*), "HostIO tell64 is entry 8");

/* Query the reader puts to HostIO.info before each refill. */
#define VW_HOSTIO_QUERY_64BIT 24u

/* The buffered reader over a HostIO. Allocated zero-filled from the process
 * heap by VwLocalUp and released by VwLocalDown; the host only carries it.
 *
 * Between operations 0 <= cnt <= len <= bufSize, and while len > 0 the byte
 * at ptr is the byte at file offset bufPos + len - cnt. */
typedef struct VwReader {
  int32_t cnt;      /* bytes not yet taken; -1 only inside a take that ran dry */
  uint32_t len;     /* bytes the last read placed in buf, 0 while empty */
  int64_t bufPos;   /* file offset of buf[0] */
  uint8_t* ptr;     /* next byte to take */
  HostIO* io;       /* the host's object, used but not owned */
  uint8_t* buf;     /* bufSize bytes, owned */
  uint32_t bufSize; /* capacity of buf */
} VwReader;

VW_STATIC_ASSERT(offsetof(VwReader, cnt) == 0, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, len) == 4, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, bufPos) == 8, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, ptr) == 16, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, io) == 24, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, buf) == 32, "VwReader layout");
VW_STATIC_ASSERT(offsetof(VwReader, bufSize) == 40, "VwReader layout");
VW_STATIC_ASSERT(sizeof(VwReader) == 48, "VwReader layout");

/* ---- The document state -------------------------------------------------
 *
 * The save record at its front, and the file information record the filter
 * fills for the host at open.
 */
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

/* The tab-stop record handed to the host's SOEmitTabStop routine. */
#define VW_TWIPS_PER_COLUMN 144 /* one character cell */
#define VW_TAB_STOP_KIND 1      /* the only kind of stop the filter sends */

/* Valid only during the SOEmitTabStop call that receives it: the filter
 * refills the same storage for the next stop. */
typedef struct VwTabStop {
  uint64_t kind;     /* always VW_TAB_STOP_KIND */
  uint32_t reserved; /* always 0 */
  uint32_t position; /* the stop's column x 144, in twips */
} VwTabStop;

VW_STATIC_ASSERT(offsetof(VwTabStop, kind) == 0, "VwTabStop layout");
VW_STATIC_ASSERT(offsetof(VwTabStop, reserved) == 8, "VwTabStop layout");
VW_STATIC_ASSERT(offsetof(VwTabStop, position) == 12, "VwTabStop layout");
VW_STATIC_ASSERT(sizeof(VwTabStop) == 16, "VwTabStop layout");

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

/* The attributes of VW_PROP_ATTRIBUTE, known to the host by number; the
 * flags of VwDocState.attrs that hold them are VW_ATTR_FLAG_<number>. */
enum { VW_ATTR_2 = 2, VW_ATTR_4 = 4, VW_ATTR_10 = 10, VW_ATTR_11 = 11 };

/* Values of VW_PROP_PARAGRAPH. */
enum { VW_PARAGRAPH_PLAIN = 1, VW_PARAGRAPH_AFTER_04 = 3 };

/* Kinds of SOEmitSpecialChar. */
enum {
  VW_SPECIAL_TAB = 1,         /* bytes 0x10 and 0x1E */
  VW_SPECIAL_AFTER_BREAK = 4, /* after the paragraph break at 0xC1 */
  VW_SPECIAL_CHAR = 6         /* byte 0xF0 */
};

/* Kinds of SOEmitBreak, and the answer that asks the decoder to stop. */
enum { VW_BREAK_PARAGRAPH = 1, VW_BREAK_DOCUMENT = 2 };
#define VW_BREAK_STOP 1              /* answer of the break routine: stop after this paragraph */
#define VW_BREAK_ANSWER_MASK 0xFFFFu /* only these bits of the answer count */

#define VW_SPACING_KIND 3u            /* first argument of SOEmitSpacing */
#define VW_REGION_TAG 0xA00A0000u     /* first argument of the region routines */
#define VW_REGION_END_ALL 0xFFFFFFFFu /* second argument of SOEmitRegionEnd */
#define VW_END_OF_FILE 9              /* result of open and seek, and the abort code */

/* The file as read: 512-byte blocks; block 0 holds the opening format
 * line, and the text starts with block 1. */
#define VW_BLOCK_SIZE 512u
#define VW_TEXT_START VW_BLOCK_SIZE
#define VW_SO_FILTER_CALLS 12 /* how many of the ids above the filter calls */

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

/* Queries of VwGetInfo; each answer is written in the width shown and
 * nothing else is written. Queries 3 to 6 and 10 to 13 have fixed answers
 * whose meaning is the host's; query 12's lets a host read the filter's
 * byte order. Any other query answers 0 and writes nothing. */
enum {
  VW_INFO_SAVE_SIZE = 1,   /* u16: bytes of the save record, VW_SAVE_SIZE */
  VW_INFO_STATE_SIZE = 2,  /* u16: bytes of the document state, VW_DOCSTATE_SIZE */
  VW_INFO_FIXED_3 = 3,     /* u16: VW_INFO_FIXED_3_ANSWER */
  VW_INFO_FIXED_4 = 4,     /* u16: VW_INFO_FIXED_4_ANSWER */
  VW_INFO_FIXED_5 = 5,     /* u16: VW_INFO_FIXED_5_ANSWER */
  VW_INFO_FIXED_6 = 6,     /* u16: VW_INFO_FIXED_6_ANSWER */
  VW_INFO_FILTER_ID = 7,   /* u16: VwOwOverlayId.id */
  VW_INFO_BUILD_DATE = 8,  /* 12 bytes: "Mmm dd yyyy" and a NUL */
  VW_INFO_BUILD_TIME = 9,  /* 9 bytes: "hh:mm:ss" and a NUL */
  VW_INFO_FIXED_10 = 10,   /* u16: 0 */
  VW_INFO_FIXED_11 = 11,   /* u16: 0 */
  VW_INFO_BYTE_ORDER = 12, /* u32: VW_INFO_BYTE_ORDER_ANSWER */
  VW_INFO_FIXED_13 = 13,   /* u32: 0 */
  VW_INFO_ANSWER_MAX = 12  /* bytes of the longest answer: the host's buffer holds them */
};
#define VW_INFO_FIXED_3_ANSWER 0
#define VW_INFO_FIXED_4_ANSWER 400
#define VW_INFO_FIXED_5_ANSWER 440
#define VW_INFO_FIXED_6_ANSWER 1
#define VW_INFO_BYTE_ORDER_ANSWER 0x12345678u

/* ---- The one setting ------------------------------------------------------ */

/* Global option 112, asked once per VwLocalUp: its first 32 bits are the
 * reader's buffer size in KiB. 0, or no answer, gives the default; larger
 * values than the maximum are taken as the maximum, so the size in bytes
 * never wraps. */
#define VW_OPTION_BUFFER_KB 112u
#define VW_OPTION_VALUE_SIZE 16u /* bytes of the option service's answer buffer */
#define VW_BUFFER_DEFAULT_BYTES 2048u
#define VW_BUFFER_KB_MAX 65536u /* 64 MiB */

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
/* Records the reader's place in the save record: 0. At offset 2^32, where
 * the text ends for 32-bit offsets, no record is made: 9. */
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
