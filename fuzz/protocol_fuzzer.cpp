// libFuzzer's entry: the whole protocol on the shipped filter.
#include <stddef.h>
#include <stdint.h>

#include "fuzz/protocol_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vwfuzz::RunProtocol(data, size);
  return 0;
}
