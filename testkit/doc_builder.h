// Composes OfficeWriter documents from readable pieces, so that a test
// shows its document instead of a hex blob.
//
//   auto doc = DocBuilder()
//                  .Opening(FormatLine('2', {5, 10}))
//                  .Text("Dear ").Toggle2().Text("Sir").Toggle2().Para()
//                  .EndBlock()   // block 1 ends: the marked region follows
//                  .Text("note").Para()
//                  .EndBlock()   // block 2 ends
//                  .Text("tail").Para().EndText()
//                  .Data();
#ifndef VUDIR_TESTKIT_DOC_BUILDER_H
#define VUDIR_TESTKIT_DOC_BUILDER_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vwtest {

using Bytes = std::vector<uint8_t>;

// Byte codes of the text.
namespace code {
inline constexpr uint8_t kLiteral = 0x01, kProp12 = 0x04, kTab = 0x10, kPara = 0x11,
                         kToggle2 = 0x13, kToggle8 = 0x18, kToggle16 = 0x19, kHangTab = 0x1A,
                         kNextStop = 0x1E, kHangPara = 0x7F, kFont = 0x9F, kFormatLine = 0xB3,
                         kHangParaSpecial = 0xC1, kBlockEnd = 0xDE, kSpecial = 0xF0, kSkipFA = 0xFA,
                         kToggle4 = 0xFE;
}

inline constexpr size_t kBlock = 512;

// A format line: the spacing code, then one byte per column with a tab
// marker (0x10) at each stop, then the end byte 0x11. A stop at column 0
// replaces the spacing code, as in the file. Filler columns are '-'.
inline Bytes FormatLine(uint8_t spacingCode, const std::vector<unsigned>& stops = {}) {
  unsigned last = 0;
  for (unsigned s : stops) last = s > last ? s : last;
  Bytes line(last + 1, '-');
  line[0] = spacingCode;
  for (unsigned s : stops) line[s] = code::kTab;
  line.push_back(code::kPara);
  return line;
}

class DocBuilder {
 public:
  // The opening format line at offset 0; block 0 is padded with zeros and
  // the text starts at offset 512.
  DocBuilder& Opening(const Bytes& line) {
    bytes_ = line;
    bytes_.resize(kBlock > line.size() ? kBlock : line.size(), 0);
    return *this;
  }
  DocBuilder& Text(std::string_view text) {
    Start();
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  DocBuilder& Byte(uint8_t b) {
    Start();
    bytes_.push_back(b);
    return *this;
  }
  DocBuilder& Raw(const Bytes& raw) {
    Start();
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  DocBuilder& Run(uint8_t b, size_t n) {
    Start();
    bytes_.insert(bytes_.end(), n, b);
    return *this;
  }

  DocBuilder& Tab() { return Byte(code::kTab); }
  DocBuilder& HangTab() { return Byte(code::kHangTab); }
  DocBuilder& NextStop() { return Byte(code::kNextStop); }
  DocBuilder& Para() { return Byte(code::kPara); }
  DocBuilder& HangPara() { return Byte(code::kHangPara); }
  DocBuilder& HangParaSpecial() { return Byte(code::kHangParaSpecial); }
  DocBuilder& Special() { return Byte(code::kSpecial); }
  DocBuilder& Prop12() { return Byte(code::kProp12); }
  DocBuilder& Toggle2() { return Byte(code::kToggle2); }
  DocBuilder& Toggle4() { return Byte(code::kToggle4); }
  DocBuilder& Toggle8() { return Byte(code::kToggle8); }
  DocBuilder& Toggle16() { return Byte(code::kToggle16); }
  DocBuilder& Literal(uint8_t b) { return Byte(code::kLiteral).Byte(b); }
  // Font n is written as the byte n + 0x31.
  DocBuilder& Font(uint8_t n) { return Byte(code::kFont).Byte(static_cast<uint8_t>(n + 0x31)); }
  DocBuilder& InTextFormat(const Bytes& line) { return Byte(code::kFormatLine).Raw(line); }

  // 0xDE, then zeros up to the next block boundary, where decoding goes on.
  DocBuilder& EndBlock() {
    Byte(code::kBlockEnd);
    PadToBlock();
    return *this;
  }
  // Ends the text: pads to block 3 if the text has not reached it, then 0xDE.
  DocBuilder& EndText() {
    Start();
    if (bytes_.size() < 3 * kBlock) bytes_.resize(3 * kBlock, 0);
    return Byte(code::kBlockEnd);
  }
  DocBuilder& PadToBlock() {
    bytes_.resize((bytes_.size() + kBlock - 1) / kBlock * kBlock, 0);
    return *this;
  }
  DocBuilder& PadTo(size_t offset) {
    if (bytes_.size() < offset) bytes_.resize(offset, 0);
    return *this;
  }

  size_t Offset() const { return bytes_.size(); }
  const vwtest::Bytes& Data() const { return bytes_; }
  vwtest::Bytes Truncated(size_t n) const {
    return vwtest::Bytes(bytes_.begin(), bytes_.begin() + (n < bytes_.size() ? n : bytes_.size()));
  }

 private:
  // Text always starts at 512; a document without an opening line gets 0x11.
  void Start() {
    if (bytes_.empty()) Opening({code::kPara});
  }

  vwtest::Bytes bytes_;
};

}  // namespace vwtest

#endif
