#include "testkit/big_document.h"

#include "testkit/doc_builder.h"

namespace owtest {

namespace {

namespace code = vwtest::code;

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  while (out.size() < n) out += s;
  return out;
}

// Sixty characters of words, as prose paragraphs run.
const std::string kLine = "The quick brown fox jumps over the lazy dog, and then it rest";

std::string StyledCells() {
  const std::string all = {char(code::kToggle2), char(code::kToggle4), char(code::kToggle8),
                           char(code::kToggle16)};
  std::string row = all;
  for (int i = 0; i < 60; ++i) row += std::string("x") + char(code::kTab);
  return row + all + char(code::kPara);
}

std::vector<unsigned> Columns(unsigned from, unsigned to) {
  std::vector<unsigned> c;
  for (unsigned i = from; i <= to; ++i) c.push_back(i);
  return c;
}

}  // namespace

const std::vector<BigKind>& BigKinds() {
  static const std::vector<BigKind> kinds = {
      {"prose", {8, 16, 24, 32}, kLine + char(code::kPara)},
      {"paragraph", {8, 16}, kLine + ' '},
      {"tabs", {8, 16, 24, 32}, std::string(1, char(code::kTab))},
      {"breaks", {8, 16}, std::string(1, char(code::kPara))},
      {"specials", {8}, std::string(1, char(code::kSpecial))},
      {"next-stops", {8, 16, 24}, std::string(1, char(code::kNextStop))},
      {"wide-ruler", Columns(1, 250), std::string(1, char(code::kPara))},
      {"hanging", {8}, std::string("ab") + char(code::kHangTab) + char(code::kHangPara)},
      // A long line before each hanging break slides the next line's start
      // across the writers' buffers.
      {"long-hanging",
       {4, 200},
       Repeat(kLine, 250).substr(0, 250) + char(code::kHangTab) + "x" + char(code::kHangPara)},
      // The most padding per byte: a tab from the line's start to the last
      // column, and a line that only carries an indent to the next.
      {"tab-to-ruler", {254}, std::string(1, char(code::kTab)) + char(code::kPara)},
      {"hang-breaks", {8}, std::string(1, char(code::kHangTab)) + char(code::kHangPara)},
      {"toggles", {8}, std::string("a") + char(code::kToggle2)},
      {"fonts", {8}, std::string("a") + char(code::kFont) + '2' + 'b' + char(code::kFont) + '1'},
      // Rows of one-character cells with every attribute on, which
      // Markdown closes and opens again in every cell.
      {"styled-cells", {8}, StyledCells()},
  };
  return kinds;
}

const BigKind* FindBigKind(const std::string& name) {
  for (const BigKind& k : BigKinds()) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

bool WriteBigDocument(const BigKind& kind, uint64_t size,
                      const std::function<bool(const uint8_t*, size_t)>& put) {
  const vwtest::Bytes opening =
      vwtest::DocBuilder().Opening(vwtest::FormatLine('1', kind.stops)).Data();
  if (!put(opening.data(), opening.size())) return false;
  const std::string piece = Repeat(kind.unit, 64 * 1024);
  const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
  // The text lies in block 1 and on; it ends at a block end past block 2.
  const uint64_t atLeast = size > 3 * vwtest::kBlock ? size : 3 * vwtest::kBlock;
  for (uint64_t written = 0; written < atLeast; written += piece.size()) {
    if (!put(bytes, piece.size())) return false;
  }
  const uint8_t end = code::kBlockEnd;
  return put(&end, 1);
}

std::string BigDocument(const std::string& kind, uint64_t size) {
  std::string bytes;
  WriteBigDocument(*FindBigKind(kind), size, [&](const uint8_t* data, size_t n) {
    bytes.append(reinterpret_cast<const char*>(data), n);
    return true;
  });
  return bytes;
}

}  // namespace owtest
