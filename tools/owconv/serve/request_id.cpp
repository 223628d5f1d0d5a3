/*
 * Gives a request its id: the client's header value when it passes the length and character check,
 * else 16 bytes written as hex.
 */
#include "serve/request_id.h"

#include <nettle/base16.h>
#include <stdint.h>
#include <string.h>
#include <sys/random.h>

#include <atomic>
#include <chrono>

namespace owserve {

bool TakesRequestId(std::string_view id) {
  if (id.empty() || id.size() > kLongestRequestId) return false;
  for (char ch : id) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') || strchr("-_.:+/=@", ch);
    // strchr also finds the null that ends its list, so a null character in the id counts as plain
    // above and has to be refused here.
    if (!plain || ch == 0) return false;
  }
  return true;
}

std::string RequestId(MHD_Connection* c) {
  const char* value = nullptr;
  size_t size = 0;
  if (MHD_lookup_connection_value_n(c, MHD_HEADER_KIND, kRequestIdHeader, strlen(kRequestIdHeader),
                                    &value, &size) == MHD_YES &&
      value && TakesRequestId(std::string_view(value, size)))
    return std::string(value, size);
  uint8_t bytes[16];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    // No randomness (a system that has not gathered it yet): unique in
    // this process at least.
    static std::atomic<uint64_t> counter{0};
    const uint64_t now = std::chrono::system_clock::now().time_since_epoch().count();
    const uint64_t n = ++counter;
    memcpy(bytes, &now, 8);
    memcpy(bytes + 8, &n, 8);
  }
  // 16 bytes give 32 digits. base16_encode_update writes no ending null, so the string is built
  // from the array's size.
  char hex[BASE16_ENCODE_LENGTH(sizeof bytes)];
  base16_encode_update(hex, sizeof bytes, bytes);
  return std::string(hex, sizeof hex);
}

}  // namespace owserve
