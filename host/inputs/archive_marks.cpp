/*
 * Tells an archive by its opening bytes; the tar mark sits at offset 257, so a head under 262
 * bytes never shows one.
 */
#include "archive_reader.h"

#include <string.h>

namespace vwinputs {

bool LooksLikeArchive(const uint8_t* head, size_t size) {
  const auto opens = [&](const char* mark, size_t n, size_t at = 0) {
    return size >= at + n && memcmp(head + at, mark, n) == 0;
  };
  return opens("PK\3\4", 4) || opens("PK\5\6", 4) || opens("\x1f\x8b", 2) ||
         opens(
             "\xfd"
             "7zXZ\0",
             6) ||
         opens("7z\xbc\xaf\x27\x1c", 6) || opens("ustar", 5, 257);
}

}  // namespace vwinputs
