#include "host/convert/writers/package_format.h"

namespace vwconvert {

Style RunLook(const Style& style) {
  Style look = style;
  look.attributes =
      static_cast<uint16_t>(look.attributes & ((1u << VW_ATTR_2) | (1u << VW_ATTR_4) |
                                               (1u << VW_ATTR_10) | (1u << VW_ATTR_11)));
  return look;
}

void WriteStyles(const PackageFormat& format, const PackageParts& parts, Output& out) {
  std::string s;
  format.StylesHead(parts, &s);
  out.Put(s);
  unsigned number = 0;
  for (const ParagraphLook* look : parts.paragraphs.Looks()) {
    s.clear();
    format.ParagraphStyle(&s, ++number, *look);
    out.Put(s);
  }
  number = 0;
  for (const Style* look : parts.runs.Looks()) {
    s.clear();
    format.RunStyle(&s, ++number, *look, parts.fonts);
    out.Put(s);
  }
  out.Put(format.StylesTail());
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
