/*
 * Builds documents by turning a seeded number sequence into words, toggles, tabs, format lines and
 * byte runs. MakeDocument writes the opening, adds paragraphs of one mix until the size is
 * reached, and ends the text. All helpers draw from the same Random, so adding, removing or
 * reordering a single draw changes everything after it. Each pass of the loop must add exactly one
 * paragraph end, or the count in Document no longer matches the bytes.
 */
#include "bench/documents.h"

#include <string_view>

#include "testkit/doc_builder.h"

namespace vwbench {

namespace {

using vwtest::DocBuilder;
using vwtest::FormatLine;
namespace code = vwtest::code;

// A fixed sequence, so that every run measures the same documents.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

// Letters weighted roughly as in English text.
constexpr std::string_view kLetters =
    "eeeeeeeeeeeetttttttttaaaaaaaaoooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrrddddlllluuucccmmmwwffggyyp"
    "pbvk";

// One to nine letters, then at most one punctuation mark. The capital is computed by offset, which
// works because kLetters holds lowercase letters only.
std::string Word(Random& rnd) {
  std::string w;
  const uint32_t n = 1 + rnd.Below(9);
  for (uint32_t i = 0; i < n; ++i) w.push_back(kLetters[rnd.Below(kLetters.size())]);
  if (rnd.Below(12) == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  const uint32_t p = rnd.Below(16);
  if (p == 0) w.push_back(',');
  if (p == 1) w.push_back('.');
  return w;
}

// Words and spaces, exactly `n` characters.
std::string Prose(Random& rnd, size_t n) {
  std::string s;
  while (s.size() < n) {
    if (!s.empty()) s.push_back(' ');
    s += Word(rnd);
  }
  // Cuts the last word, and may leave a space at the end: 58 characters plus a space and a
  // five-letter word make 64, cut to 60. The loop has already reached n, so this never pads with
  // zero bytes.
  s.resize(n);
  return s;
}

void AddToggles(DocBuilder& b, Random& rnd) {
  const size_t length = 20 + rnd.Below(30);
  size_t written = 0;
  while (written < length) {
    const std::string w = Word(rnd);
    if (rnd.Below(3) == 0) {
      static constexpr uint8_t kToggles[] = {code::kToggle2, code::kToggle4, code::kToggle8,
                                             code::kToggle16};
      const uint8_t t = kToggles[rnd.Below(4)];
      // The same toggle stands on both sides of the word, so no attribute runs on into the next
      // one. `written` leaves these two bytes out.
      b.Byte(t).Text(w).Byte(t);
    } else {
      b.Text(w);
    }
    b.Text(" ");
    written += w.size() + 1;
  }
  if (rnd.Below(8) == 0) {
    b.HangPara();
  } else {
    b.Para();
  }
}

void AddTableRow(DocBuilder& b, Random& rnd) {
  if (rnd.Below(4) == 0) b.HangTab();
  for (int cell = 0; cell < 6; ++cell) {
    if (cell > 0) {
      if (rnd.Below(6) == 0) {
        b.NextStop();
      } else {
        b.Tab();
      }
    }
    // Cells are 3 to 8 characters long, less than the distance of 10 between the stops
    // MakeDocument sets for this mix.
    b.Text(Prose(rnd, 3 + rnd.Below(6)));
  }
  b.Para();
}

void AddFormatParagraph(DocBuilder& b, Random& rnd) {
  const uint8_t spacing = rnd.Below(2) == 0 ? '1' : '2';
  const unsigned first = 4 + rnd.Below(4);
  // With first = 5 the stops are 5, 13, 21 and 29.
  b.InTextFormat(FormatLine(spacing, {first, first + 8, first + 16, first + 24}));
  b.Text(Prose(rnd, 12)).Tab().Text(Prose(rnd, 28)).Para();
}

void AddRunParagraph(DocBuilder& b, Random& rnd, uint64_t index) {
  b.Text(Prose(rnd, 30)).Para();
  // Runs are 200 to 399 bytes long, starting with 0x00 at index 0 and alternating. Longer ones
  // could exceed the 512 bytes that make_batch allows for a last paragraph.
  b.Run(index % 2 == 0 ? 0x00 : code::kSkipFA, 200 + rnd.Below(200));
}

}  // namespace

const char* MixName(Mix mix) {
  switch (mix) {
    case Mix::kProse: return "prose";
    case Mix::kToggles: return "toggles";
    case Mix::kTables: return "tables";
    case Mix::kFormats: return "formats";
    case Mix::kRuns: return "runs";
  }
  return "?";
}

// Leaves *mix untouched when no name matches.
bool MixFromName(const std::string& name, Mix* mix) {
  for (Mix m : kAllMixes) {
    if (name == MixName(m)) {
      *mix = m;
      return true;
    }
  }
  return false;
}

// The loop stops one byte short of `size`, which the end of the text fills. A size no larger than
// the opening gives a document without paragraphs.
Document MakeDocument(Mix mix, size_t size, uint64_t seed) {
  Random rnd(seed);
  DocBuilder b;
  b.Opening(mix == Mix::kTables ? FormatLine('1', {10, 20, 30, 40, 50, 60})
                                : FormatLine('1', {8, 16, 24, 32}));
  Document doc;
  doc.mix = mix;
  // The text never reaches a block end before the last byte, so all of it
  // counts as block 1 text: outside the marked region, where stops hold.
  while (b.Offset() + 1 < size) {
    switch (mix) {
      case Mix::kProse: b.Text(Prose(rnd, kProseParagraph)).Para(); break;
      case Mix::kToggles: AddToggles(b, rnd); break;
      case Mix::kTables: AddTableRow(b, rnd); break;
      case Mix::kFormats: AddFormatParagraph(b, rnd); break;
      case Mix::kRuns: AddRunParagraph(b, rnd, doc.paragraphs); break;
    }
    ++doc.paragraphs;
  }
  b.EndText();
  doc.bytes = b.Data();
  return doc;
}

}  // namespace vwbench
