// The host's global options. Only option 112, the filter's reader buffer
// size in KiB, is known. A host program sets it with UTSetGlobalOption;
// on the command line the environment variable VUDIR_BUFFER_KB does.
// An option that nobody set is reported as absent (a nonzero result).
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "frame/host_services.h"

namespace {

constexpr uint32_t kUnset = UINT32_MAX;
std::atomic<uint32_t> g_bufferKiB{kUnset};

constexpr char kVariable[] = "VUDIR_BUFFER_KB";
std::atomic<bool> g_reported{false};

// The option is asked for at every document; a wrong value is said once
// per process, on standard error, with the value's bytes made printable.
void ReportInvalid(const char* text) {
  if (g_reported.exchange(true)) return;
  fprintf(stderr, "%s: %s='", program_invocation_short_name, kVariable);
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      fputc(c, stderr);
    } else {
      fprintf(stderr, "\\x%02x", c);
    }
  }
  fprintf(stderr, "' is not a number of KiB from 1 to %u; the filter's default is used\n",
          VW_BUFFER_KB_MAX);
}

// Digits only, as on owconv's command line: strtoul alone takes ' 5' and
// '+5', and '-4' as a huge number.
bool FromEnvironment(uint32_t* kib) {
  const char* text = getenv(kVariable);
  if (text == nullptr || *text == '\0') return false;
  const bool digits = strspn(text, "0123456789") == strlen(text);
  errno = 0;
  const unsigned long long v = digits ? strtoull(text, nullptr, 10) : 0;
  if (!digits || errno != 0 || v == 0 || v > VW_BUFFER_KB_MAX) {
    ReportInvalid(text);
    return false;
  }
  *kib = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t UTGetGlobalOption(uint32_t option, void* value,
                                                                 uint32_t* size) {
  if (option != VW_OPTION_BUFFER_KB || value == nullptr || size == nullptr || *size < 4) return -1;
  uint32_t kib = g_bufferKiB.load(std::memory_order_relaxed);
  if (kib == kUnset && !FromEnvironment(&kib)) return -1;
  memset(value, 0, *size);
  memcpy(value, &kib, sizeof kib);
  return 0;
}

// Ours: sets option 112 for this process (`size` 4, a 32-bit KiB count),
// or forgets it again with a null value. Returns 0 when taken.
__attribute__((visibility("default"))) int32_t UTSetGlobalOption(uint32_t option, const void* value,
                                                                 uint32_t size) {
  if (option != VW_OPTION_BUFFER_KB) return -1;
  if (value == nullptr) {
    g_bufferKiB.store(kUnset, std::memory_order_relaxed);
    return 0;
  }
  if (size != 4) return -1;
  uint32_t kib;
  memcpy(&kib, value, sizeof kib);
  if (kib == kUnset) return -1;
  g_bufferKiB.store(kib, std::memory_order_relaxed);
  return 0;
}

}  // extern "C"
