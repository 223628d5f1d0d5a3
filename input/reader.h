/* The buffered byte reader: the inline take and push-back every byte of the
 * document goes through, and the out-of-line refill and positioned seek. */
#ifndef VUDIR_INPUT_READER_H
#define VUDIR_INPUT_READER_H

#include "frame/vudir_ev.h"

#define VW_HIDDEN __attribute__((visibility("hidden")))

/* Refills an used-up buffer and returns its first byte (counted as taken),
 * or -1 at end of file or when a host operation fails. Out of line: it runs
 * once per buffer, the take below once per byte. */
VW_HIDDEN int VwReaderFill(VwReader* reader);

/* Moves the reader to `target`. Inside the buffer this costs no host call;
 * elsewhere the buffer is emptied and the host's 32-bit seek is asked.
 * Returns 0, or -1 when the host refused. Targets of 2^31 and more (negative
 * here) lie outside what the reader can address: the buffer is emptied, the
 * host is not asked, and every take from there on yields -1. */
VW_HIDDEN int VwReaderSeek(VwReader* reader, int32_t target);

/* A new reader over `io` with a buffer of the size that option 112 asks for,
 * or null when either allocation fails (nothing is kept then). */
VW_HIDDEN VwReader* VwReaderCreate(HostIO* io);

/* Frees the reader and its buffer; null is allowed. */
VW_HIDDEN void VwReaderDestroy(VwReader* reader);

/* The next byte, 0 to 255, or -1 when none can be had. */
static inline int VwReaderGetByte(VwReader* reader) {
  if (__builtin_expect(--reader->cnt < 0, 0)) return VwReaderFill(reader);
  return *reader->ptr++;
}

/* Gives back the byte the last take delivered (never after a -1). */
static inline void VwReaderUngetByte(VwReader* reader) {
  ++reader->cnt;
  --reader->ptr;
}

/* The end of the bytes still to be taken, [ptr, end): loops that call out
 * for every byte look at them in place, with ptr and end in locals, which
 * stay in registers across calls where the reader's fields cannot. None of
 * them counts as taken until VwReaderTakeUpTo. */
static inline uint8_t* VwReaderBufferEnd(const VwReader* reader) {
  return reader->ptr + reader->cnt;
}

/* Takes every byte before `next` at once, as that many takes would, none of
 * which would have found the buffer empty. `end` is VwReaderBufferEnd from
 * before the bytes were looked at. */
static inline void VwReaderTakeUpTo(VwReader* reader, uint8_t* next, const uint8_t* end) {
  reader->cnt = static_cast<int32_t>(end - next);
  reader->ptr = next;
}

/* Offset of the next byte a take delivers; wraps at 2^32 like the file
 * offsets of the contract. */
static inline uint32_t VwReaderTell(const VwReader* reader) {
  return reader->len + static_cast<uint32_t>(reader->bufPos) - static_cast<uint32_t>(reader->cnt);
}

/* The file offsets of the contract are 32 bits wide, so the text a reader
 * delivers ends at 2^32: a take there or beyond yields -1, as at the end of
 * the file. */
#define VW_READER_END (uint64_t{1} << 32)

/* The same offset without the wrap: at most VW_READER_END during sequential
 * reading, so a caller can tell the end of the addressable file from the
 * offset 0. */
static inline uint64_t VwReaderOffset(const VwReader* reader) {
  return static_cast<uint64_t>(reader->bufPos) + reader->len - static_cast<uint32_t>(reader->cnt);
}

#endif
