#include "host/convert/detect.h"

#include <string.h>

#include <array>
#include <memory>
#include <string_view>

#include "frame/vudir_ev.h"

namespace vwconvert {

namespace {

// Block 0 holds the opening format line; the text starts at block 1.
constexpr size_t kBlock = VW_BLOCK_SIZE;
constexpr size_t kTextStart = VW_TEXT_START;
// Blocks 1 and 2 end in a jump to the next; a block end later ends the text.
constexpr size_t kLastJumpBlock = 2;

namespace byte {
constexpr uint8_t kLiteral = 0x01, kProp12 = 0x04, kTab = 0x10, kParagraph = 0x11, kToggle2 = 0x13,
                  kToggle11 = 0x18, kToggle10 = 0x19, kHangTab = 0x1A, kNextStop = 0x1E,
                  kHangParagraph = 0x7F, kFont = 0x9F, kFormatLine = 0xB3,
                  kHangParagraphSpecial = 0xC1, kBlockEnd = 0xDE, kSpecial = 0xF0, kSkip00 = 0x00,
                  kSkipFA = 0xFA, kToggle4 = 0xFE;
}

constexpr bool IsText(uint8_t c) {
  return c >= 0x20 && c <= 0x7E;
}

constexpr bool HasMeaning(uint8_t c) {
  switch (c) {
    case byte::kLiteral:
    case byte::kProp12:
    case byte::kTab:
    case byte::kParagraph:
    case byte::kToggle2:
    case byte::kToggle11:
    case byte::kToggle10:
    case byte::kHangTab:
    case byte::kNextStop:
    case byte::kHangParagraph:
    case byte::kFont:
    case byte::kFormatLine:
    case byte::kHangParagraphSpecial:
    case byte::kBlockEnd:
    case byte::kSpecial:
    case byte::kSkip00:
    case byte::kSkipFA:
    case byte::kToggle4: return true;
    default: return IsText(c);
  }
}

// What the sample scan counts a byte as, in one word that a run of bytes
// is summed into: its text, run and meaningless counts in fields wide
// enough for a whole sample, and the top bit for the few bytes that move
// the scan on by more than themselves.
namespace kind {
constexpr int kTextShift = 0, kRunShift = 21, kMeaninglessShift = 42;
constexpr uint64_t kField = (uint64_t{1} << 21) - 1;
constexpr uint64_t kText = uint64_t{1} << kTextShift, kRun = uint64_t{1} << kRunShift,
                   kMeaningless = uint64_t{1} << kMeaninglessShift, kMoves = uint64_t{1} << 63;
static_assert(Sample::kSampleBytes <= kField);
}  // namespace kind

constexpr std::array<uint64_t, 256> kKinds = [] {
  std::array<uint64_t, 256> k{};
  for (unsigned c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    if (IsText(b)) {
      k[c] = kind::kText;
    } else if (b == byte::kSkip00 || b == byte::kSkipFA) {
      k[c] = kind::kRun;
    } else if (b == byte::kLiteral || b == byte::kFont || b == byte::kFormatLine ||
               b == byte::kBlockEnd) {
      k[c] = kind::kMoves;
    } else if (!HasMeaning(b)) {
      k[c] = kind::kMeaningless;
    }
  }
  return k;
}();

// Where a format line starting at `at` ends (the byte after its 0x11 or its
// last tab marker), or kNoEnd when it does not end before `end`.
constexpr size_t kNoEnd = SIZE_MAX;
size_t FormatLineEnd(const uint8_t* b, size_t at, size_t end) {
  int markers = 0;
  for (size_t i = at; i < end; ++i) {
    if (b[i] == byte::kParagraph || (b[i] == byte::kTab && ++markers == VW_MAX_TABS)) return i + 1;
  }
  return kNoEnd;
}

// The marks that open files of the kinds most often mistaken for input.
constexpr std::string_view kMagic[] = {
    "\x7F"
    "ELF",
    "\x1F\x8B",
    "PK\x03\x04",
    "\x89PNG\r\n\x1A\n",
    "%PDF-",
    "GIF8",
    "\xFF\xD8\xFF",
    "BZh",
    "\xFD"
    "7zXZ",
    "\x28\xB5\x2F\xFD",
};

}  // namespace

Sample TakeSample(vwengine::Source& source) {
  Sample s;
  // Enough for the sample even where every block 1 and 2 jumps; not
  // cleared, since only the n bytes read are looked at, and clearing it
  // would cost a small file more than looking at it.
  constexpr size_t kRoom = kTextStart + Sample::kSampleBytes + 2 * kBlock;
  const std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kRoom);
  const uint8_t* b = bytes.get();
  const size_t n = source.Peek(0, bytes.get(), kRoom);
  const size_t lineEnd = FormatLineEnd(b, 0, n < kBlock ? n : kBlock);
  s.openingLine = lineEnd != kNoEnd;
  // The opening line's columns are the ruler as the writer's screen
  // showed it: printable, apart from its stop markers and its end.
  for (size_t i = 1; s.openingLine && i < lineEnd; ++i) {
    ++s.bytes;
    if (IsText(b[i])) {
      ++s.text;
    } else if (b[i] != byte::kTab && b[i] != byte::kParagraph) {
      ++s.meaningless;
    }
  }
  const size_t lineBytes = s.bytes;
  for (std::string_view magic : kMagic) {
    if (n >= magic.size() && memcmp(b, magic.data(), magic.size()) == 0) s.knownMagic = true;
  }
  for (size_t i = kTextStart; i < n && s.bytes - lineBytes < Sample::kSampleBytes;) {
    // The bytes up to the next that moves the scan on are counted by
    // their kinds alone, without a branch on each: a document is mostly
    // text, tabs and paragraph ends, in no order a branch could guess.
    const size_t room = Sample::kSampleBytes - (s.bytes - lineBytes);
    const size_t limit = n - i < room ? n : i + room;
    const size_t from = i;
    uint64_t counts = 0;
    for (; i < limit; ++i) {
      const uint64_t k = kKinds[b[i]];
      if ((k & kind::kMoves) != 0) break;
      counts += k;
    }
    s.bytes += i - from;
    s.text += (counts >> kind::kTextShift) & kind::kField;
    s.runs += (counts >> kind::kRunShift) & kind::kField;
    s.meaningless += (counts >> kind::kMeaninglessShift) & kind::kField;
    if (i > from) s.anyText = true;
    if (i == limit) continue;
    const uint8_t c = b[i++];
    ++s.bytes;
    s.anyText = true;
    if (IsText(c)) {
      ++s.text;
    } else if (c == byte::kSkip00 || c == byte::kSkipFA) {
      ++s.runs;
    } else if (c == byte::kLiteral || c == byte::kFont) {
      ++i;  // its operand
    } else if (c == byte::kFormatLine) {
      const size_t end = FormatLineEnd(b, i, n);
      i = end == kNoEnd ? n : end;
    } else if (c == byte::kBlockEnd) {
      const size_t block = i / kBlock;
      if (block > kLastJumpBlock) break;
      i = (block + 1) * kBlock;
    } else if (!HasMeaning(c)) {
      ++s.meaningless;
    }
  }
  return s;
}

bool LooksLikeDocument(const Sample& s) {
  if (!s.openingLine || s.knownMagic || !s.anyText) return false;
  return static_cast<double>(s.meaningless) <= kMostMeaningless * static_cast<double>(s.bytes);
}

}  // namespace vwconvert
