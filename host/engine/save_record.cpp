/*
 * Reads single fields out of the filter's record and turns the whole record into hex and back. The
 * field readers go by VwDocState's offsets, so the record must share that layout for those fields.
 * FromHex() gives back the same bytes that Hex() wrote.
 */
#include "host/engine/save_record.h"

#include <stddef.h>
#include <string.h>

namespace vwengine {

namespace {

template <typename T>
T Field(const std::array<uint8_t, VW_SAVE_SIZE>& bytes, size_t offset) {
  // Copied rather than cast, since the byte array need not be aligned for T.
  T value;
  memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t SaveRecord::Offset() const {
  return Field<uint32_t>(bytes, offsetof(VwDocState, pos));
}
uint32_t SaveRecord::RulerOffset() const {
  return Field<uint32_t>(bytes, offsetof(VwDocState, rulerPos));
}
uint16_t SaveRecord::Indent() const {
  return Field<uint16_t>(bytes, offsetof(VwDocState, indent));
}
bool SaveRecord::InRegion() const {
  return Field<uint16_t>(bytes, offsetof(VwDocState, inRegion)) != 0;
}

namespace {
// Two hex digits of a byte, one lookup: a writer may put a record in
// front of every paragraph.
struct HexPairs {
  std::array<std::array<char, 2>, 256> of{};
  constexpr HexPairs() {
    constexpr char kDigits[] = "0123456789abcdef";
    // Byte 0x3f, for example, is entry 63: 63 >> 4 is 3 and 63 & 15 is 15, giving '3' and 'f'.
    for (size_t b = 0; b < of.size(); ++b) of[b] = {kDigits[b >> 4], kDigits[b & 15]};
  }
};
constexpr HexPairs kHexPairs;
}  // namespace

char* SaveRecord::HexTo(char* out) const {
  for (uint8_t b : bytes) {
    memcpy(out, kHexPairs.of[b].data(), 2);
    out += 2;
  }
  // No terminator is written, so a caller can go on writing from here.
  return out;
}

std::string SaveRecord::Hex() const {
  std::string hex(kHexSize, '0');
  HexTo(hex.data());
  return hex;
}

std::optional<SaveRecord> SaveRecord::FromHex(std::string_view hex) {
  SaveRecord record;
  // Checked before the loop, which can then index up to 2 * i + 1 without leaving the text.
  if (hex.size() != 2 * record.bytes.size()) return std::nullopt;
  for (size_t i = 0; i < record.bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    record.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return record;
}

}  // namespace vwengine
