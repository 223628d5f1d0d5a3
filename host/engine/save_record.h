// The filter's place in a document, as the 20 bytes it hands out and takes
// back. The host keeps them opaque except for the few fields it shows.
#ifndef VUDIR_HOST_ENGINE_SAVE_RECORD_H
#define VUDIR_HOST_ENGINE_SAVE_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "frame/vudir_ev.h"

namespace vwengine {

struct SaveRecord {
  std::array<uint8_t, VW_SAVE_SIZE> bytes{};

  // File offset at which decoding goes on.
  uint32_t Offset() const;
  // File offset of the format line in force there, which resuming reads.
  uint32_t RulerOffset() const;
  // Column at which the next line starts (a hanging indent carried over).
  uint16_t Indent() const;
  bool InRegion() const;

  // Lower-case hex, two digits per byte in record order.
  std::string Hex() const;
  static constexpr size_t kHexSize = 2 * VW_SAVE_SIZE;
  // The same written at `out` (kHexSize bytes); returns the end.
  char* HexTo(char* out) const;
  // Exactly 40 hex digits, either case; anything else is not a record.
  static std::optional<SaveRecord> FromHex(std::string_view hex);

  bool operator==(const SaveRecord&) const = default;
};

}  // namespace vwengine

#endif
