/* The host's I/O object and the reader record built over it.
 *
 * Both records are part of the binary contract with the host engine: the
 * host fills a HostIO and hands it to VwLocalUp, and receives a VwReader
 * back, which it passes unchanged to every entry point that reads.
 */
#ifndef VUDIR_INPUT_HOST_IO_H
#define VUDIR_INPUT_HOST_IO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define VW_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define VW_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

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

#ifdef __cplusplus
}
#endif

#endif
