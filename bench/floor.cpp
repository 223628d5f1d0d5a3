// The floor, built as a library of its own and loaded like the filter: a
// call from a loaded library into the host's routine is the call the filter
// makes, and on some processors it costs more than the same call made
// within the executable (the host's code and the libraries lie far apart).
#include <stddef.h>
#include <stdint.h>

#include "frame/vudir_ev.h"

// Every printable byte (0x20 to 0x7E) goes to `emit`; nothing else is done.
extern "C" __attribute__((visibility("default"))) void VwBenchFloorPass(const uint8_t* bytes,
                                                                        size_t n,
                                                                        SOEmitCharFn emit,
                                                                        uint64_t user1,
                                                                        uint64_t user2) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t b = bytes[i];
    if (b - 0x20u <= 0x7Eu - 0x20u) emit(b, user1, user2);
  }
}
