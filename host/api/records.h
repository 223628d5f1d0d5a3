// The records a caller allocates carry their size first, so that the
// library and the program may be built against headers of different
// versions: fields are only ever added at a record's end, so a record's
// first struct_size bytes are a whole record of the caller's version.
#ifndef VUDIR_HOST_API_RECORDS_H
#define VUDIR_HOST_API_RECORDS_H

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "host/api/vwhost.h"

namespace vwapi {

// The smallest record each function accepts: that of the first version,
// which every later one begins with. When a record grows, its constant
// keeps the size it had here (the checks below say when that is due).
inline constexpr size_t kResultFirstSize = sizeof(vwhost_result);
inline constexpr size_t kFilterInfoFirstSize = sizeof(vwhost_filter_info);
inline constexpr size_t kBatchCountsFirstSize = sizeof(vwhost_batch_counts);
inline constexpr size_t kParagraphsFirstSize = sizeof(vwhost_paragraphs);
#if UINTPTR_MAX == UINT64_MAX
static_assert(kResultFirstSize == 280 && kFilterInfoFirstSize == 1104 &&
                  kBatchCountsFirstSize == 40 && kParagraphsFirstSize == 128,
              "a record grew: freeze its first size above, and add fields at its end only");
#endif

// The caller's struct_size, which it set before the call.
template <class Record>
size_t SizeOf(const Record* caller) {
  size_t size;
  memcpy(&size, caller, sizeof size);
  return size;
}

// Copies the library's whole record `full` into the caller's, as far as
// the caller's struct_size reaches, keeping its struct_size: a program
// built against a shorter record gets the fields it knows, and nothing
// past its end is written. False, with nothing written, for a record
// shorter than `least`.
template <class Record>
bool CopyOut(const Record& full, void* caller, size_t least) {
  const size_t size = SizeOf(static_cast<const Record*>(caller));
  if (size < least) return false;
  const size_t n = std::min(size, sizeof full);
  memcpy(static_cast<char*>(caller) + sizeof size,
         reinterpret_cast<const char*>(&full) + sizeof size, n - sizeof size);
  return true;
}

// The caller's record read into the library's whole one: fields past the
// caller's struct_size, which its version did not have, are zero.
template <class Record>
Record CopyIn(const void* caller) {
  Record full{};
  const size_t size = SizeOf(static_cast<const Record*>(caller));
  const size_t n = std::min(size, sizeof full);
  if (n > sizeof size)
    memcpy(reinterpret_cast<char*>(&full) + sizeof size,
           static_cast<const char*>(caller) + sizeof size, n - sizeof size);
  const size_t own = sizeof full;
  memcpy(&full, &own, sizeof own);
  return full;
}

}  // namespace vwapi

#endif
