#include "host/convert/writers/package_format.h"

#include <algorithm>

namespace vwconvert {

Style RunLook(const Style& style) {
  Style look = style;
  look.attributes =
      static_cast<uint16_t>(look.attributes & ((1u << VW_ATTR_2) | (1u << VW_ATTR_4) |
                                               (1u << VW_ATTR_10) | (1u << VW_ATTR_11)));
  return look;
}

namespace {

// The monospaced family's advance in its em of 2048 units: a shade over
// 0.6 em.
constexpr uint64_t kAdvanceUnits = 1229, kEmUnits = 2048;

}  // namespace

PageSetup FitPage(const vwrequest::PaperRow& paper, uint32_t widestCells) {
  PageSetup setup{paper};
  const uint64_t cells = std::clamp<uint32_t>(widestCells, 1, kScreenCells);
  // A character at h half points is h / 2 points of 20 twips times the
  // advance; a reader lays each out in whole twips, rounded up, so a line
  // that fits to the twip in theory can still wrap.
  auto fits = [&](uint64_t h) {
    const uint64_t twips = (h * 10 * kAdvanceUnits + kEmUnits - 1) / kEmUnits;
    return cells * twips <= setup.TextWidth();
  };
  while (setup.halfPoints > 1 && !fits(setup.halfPoints)) --setup.halfPoints;
  return setup;
}

void WriteStyles(const PackageFormat& format, const PackageParts& parts, Output& out) {
  std::string s;
  format.StylesHead(parts, &s);
  out.Put(s);
  unsigned number = 0;
  for (const ParagraphLook* look : parts.paragraphs.Looks()) {
    s.clear();
    format.ParagraphStyle(&s, ++number, *look, parts.setup);
    out.Put(s);
  }
  number = 0;
  for (const Style* look : parts.runs.Looks()) {
    s.clear();
    format.RunStyle(&s, ++number, *look, parts);
    out.Put(s);
  }
  s.clear();
  format.StylesTail(parts.setup, &s);
  out.Put(s);
}

std::string EndedEarlyNotice(uint64_t offset) {
  return "The document ends early, at offset " + std::to_string(offset) +
         ": what followed is missing.";
}

std::string TwipsAsInches(uint64_t twips) {
  // 1440 twips to the inch: four decimals hold every twip exactly
  // enough (a cell is 0.1 in).
  const uint64_t tenThousandths = (twips * 10000 + 720) / 1440;
  std::string fraction = std::to_string(tenThousandths % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  return std::to_string(tenThousandths / 10000) + "." + fraction + "in";
}

std::string_view FamilyOf(const FontFamilies& fonts, uint32_t font) {
  const auto found = fonts.find(font);
  return found == fonts.end() ? kDefaultFontFamily : std::string_view(found->second);
}

}  // namespace vwconvert
