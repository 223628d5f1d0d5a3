#include "host/engine/save_record.h"

#include <stddef.h>
#include <string.h>

namespace vwhost {

namespace {

template <typename T>
T Field(const std::array<uint8_t, VW_SAVE_SIZE>& bytes, size_t offset) {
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

char* SaveRecord::HexTo(char* out) const {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t b : bytes) {
    *out++ = kDigits[b >> 4];
    *out++ = kDigits[b & 15];
  }
  return out;
}

std::string SaveRecord::Hex() const {
  std::string hex(kHexSize, '0');
  HexTo(hex.data());
  return hex;
}

std::optional<SaveRecord> SaveRecord::FromHex(std::string_view hex) {
  SaveRecord record;
  if (hex.size() != 2 * record.bytes.size()) return std::nullopt;
  for (size_t i = 0; i < record.bytes.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    record.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return record;
}

}  // namespace vwhost
