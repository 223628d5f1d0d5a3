/*
 * Turns paragraph looks, run styles and regions into the XML of an OpenDocument text package. The
 * body and the styles meet only through names: ParagraphOpen and RunOpen write the "P" and "T"
 * numbers that ParagraphStyle and RunStyle define. StylesHead leaves the office:styles element
 * open, the two style methods add to it, and StylesTail closes it and then the document, so they
 * must run in that order. Leading writes the mimetype member, and Trailing the metadata and the
 * manifest.
 */
#include "host/convert/writers/odt_writer.h"

#include <set>

#include "host/convert/names.h"
#include "host/convert/writers/xml_out.h"

namespace vwconvert {

namespace {

// Used twice, as the mimetype member and as the media type of the manifest's root entry, which
// have to agree.
constexpr char kMimeType[] = "application/vnd.oasis.opendocument.text";

// Attributes for the start tag of the content, styles and meta roots, so it begins with a space
// and leaves the tag open. The svg prefix is not among them; StylesHead adds it.
constexpr char kNamespaces[] =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " office:version=\"1.2\"";

constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Refers to the page layout "Page" that StylesTail defines just before it, and ends the root
// element StylesHead opened.
constexpr char kMasterStyles[] =
    "<office:master-styles><style:master-page style:name=\"Standard\""
    " style:page-layout-name=\"Page\"/></office:master-styles>\n"
    "</office:document-styles>\n";

constexpr char kEndedEarlyStyle[] =
    "<style:style style:name=\"EndedEarly\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"><style:paragraph-properties fo:margin-top=\"0.1667in\""
    " fo:padding=\"0.0500in\" fo:border=\"0.03in solid #bb0000\"/>"
    "<style:text-properties fo:color=\"#bb0000\"/></style:style>\n";

// The count is widened before the multiplication, so a large one does not wrap at 32 bits.
std::string CellLength(uint32_t cells, const PageSetup& setup) {
  return TwipsAsInches(uint64_t{cells} * setup.CellTwips());
}

// Works in integers, with an odd count giving the half: 21 becomes "10.5pt" and 24 becomes "12pt".
std::string HalfPoints(uint32_t halfPoints) {
  return std::to_string(halfPoints / 2) + (halfPoints % 2 ? ".5pt" : "pt");
}

// The name "F" and the number is what AppendTextProperties refers to. The svg prefix makes this
// valid only under the root StylesHead writes.
void AppendFontFace(std::string* out, const FontFamilies& fonts, uint32_t font) {
  *out += "<style:font-face style:name=\"F" + std::to_string(font) + "\" svg:font-family=\"";
  AppendXml(out, FamilyOf(fonts, font));
  *out += "\" style:font-family-generic=\"modern\" style:font-pitch=\"fixed\"/>\n";
}

// With `defaults` set, font and size are written even where they equal the default, since the
// default style has to state them.
void AppendTextProperties(std::string* out, const Style& look, const PageSetup& setup,
                          bool defaults) {
  *out += "<style:text-properties";
  // Only what differs from the default paragraph's font: a reader may take
  // any font or size it is told of for a change of emphasis.
  if (look.font != Style{}.font || defaults) {
    *out += " style:font-name=\"F" + std::to_string(look.font) + "\"";
  }
  if (look.height != Style{}.height || defaults) {
    *out += " fo:font-size=\"" + HalfPoints(setup.Scaled(look.height)) + "\"";
  }
  // Each attribute is tested by its own bit, so they combine: a look with the first two set is
  // both bold and italic.
  if (look.attributes & (1u << VW_ATTR_2)) *out += " fo:font-weight=\"bold\"";
  if (look.attributes & (1u << VW_ATTR_4)) *out += " fo:font-style=\"italic\"";
  if (look.attributes & (1u << VW_ATTR_10)) *out += " style:text-line-through-style=\"solid\"";
  if (look.attributes & (1u << VW_ATTR_11)) {
    *out +=
        " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\""
        " style:text-underline-color=\"font-color\"";
  }
  *out += "/>";
}

// Tab stops count from the paragraph's left margin in an OpenDocument
// paragraph; one at or before the margin is never reached.
}  // namespace

// A line height of 0 stands for none given and becomes "100%"; another is scaled and written as a
// fixed length.
void OdtFormat::ParagraphStyle(std::string* out, unsigned number, const ParagraphLook& look,
                               const PageSetup& setup) const {
  *out += "<style:style style:name=\"P" + std::to_string(number) +
          "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
          "<style:paragraph-properties fo:line-height=\"";
  *out += look.lineTwips == 0 ? "100%" : TwipsAsInches(setup.Scaled(look.lineTwips));
  *out += "\" fo:margin-left=\"" + CellLength(look.leftCells, setup) + "\" fo:text-indent=\"";
  // The indent is relative to the left margin, and the sign is written apart because the cells are
  // unsigned. With a margin of 5 cells and a first line at 2, this gives a minus and the length of
  // 3 cells, a hanging indent.
  if (look.firstCells < look.leftCells) *out += "-";
  *out += CellLength(look.leftCells - look.firstCells, setup) + "\">";
  *out += "<style:tab-stops>";
  for (uint32_t stop : look.stopCells) {
    // Positions are rebased to the margin: with a margin of 4 cells, a stop at 10 is written as 6,
    // and one at 4 is left out.
    if (stop > look.leftCells) {
      *out +=
          "<style:tab-stop style:position=\"" + CellLength(stop - look.leftCells, setup) + "\"/>";
    }
  }
  *out += "</style:tab-stops></style:paragraph-properties></style:style>\n";
}

void OdtFormat::BodyHead(std::string* out) const {
  *out += kXmlDeclaration;
  *out += "<office:document-content";
  *out += kNamespaces;
  *out += ">\n<office:body>\n<office:text>\n";
}

// Without a look the paragraph takes the "Standard" style directly, so no numbered style is needed
// for it.
void OdtFormat::ParagraphOpen(std::string* out, std::optional<unsigned> look) const {
  *out += "<text:p text:style-name=\"";
  *out += look ? "P" + std::to_string(*look) : "Standard";
  *out += "\">";
}

// Without a number no span is opened; RunClose has to be given the same answer, or the tags do not
// balance.
void OdtFormat::RunOpen(std::string* out, std::optional<unsigned> number) const {
  if (number) *out += "<text:span text:style-name=\"T" + std::to_string(*number) + "\">";
}

void OdtFormat::RegionOpen(std::string* out, unsigned n) const {
  *out += "<text:section text:name=\"Region" + std::to_string(n) + "\">\n";
}

void OdtFormat::RegionClose(std::string* out, unsigned) const {
  *out += "</text:section>\n";
}

void OdtFormat::StylesHead(const PackageParts& parts, std::string* out) const {
  std::string& s = *out;
  s += kXmlDeclaration;
  s += "<office:document-styles";
  s += kNamespaces;
  s += " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">\n";
  // A face for every font a run uses, and for font 1, the paragraphs'.
  s += "<office:font-face-decls>\n";
  // A set, so that each face is declared once however many looks share its font. It starts with
  // the default font because the default style names that face even when no run does.
  std::set<uint32_t> fonts{Style{}.font};
  for (const Style* look : parts.runs.Looks()) fonts.insert(look->font);
  for (uint32_t font : fonts) AppendFontFace(&s, parts.fonts, font);
  s += "</office:font-face-decls>\n<office:styles>\n";
  s += "<style:default-style style:family=\"paragraph\"><style:paragraph-properties";
  // This spacing serves tabs past a paragraph's own stops.
  s += " style:tab-stop-distance=\"" + CellLength(2, parts.setup) + "\"/>";
  AppendTextProperties(&s, Style{}, parts.setup, true);
  s += "</style:default-style>\n";
  s += "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>\n";
  s += kEndedEarlyStyle;
}

void OdtFormat::RunStyle(std::string* out, unsigned number, const Style& look,
                         const PackageParts& parts) const {
  *out += "<style:style style:name=\"T" + std::to_string(number) + "\" style:family=\"text\">";
  // Passing false keeps a run that differs only in its attributes from naming a font or size.
  AppendTextProperties(out, look, parts.setup, false);
  *out += "</style:style>\n";
}

// The page, in automatic styles, which the styles member's tail holds:
// the paper and its margins.
void OdtFormat::StylesTail(const PageSetup& setup, std::string* out) const {
  const vwrequest::PaperRow& paper = setup.paper;
  // One margin serves all four sides.
  const std::string margin = TwipsAsInches(paper.margin);
  *out +=
      "</office:styles>\n<office:automatic-styles><style:page-layout style:name=\"Page\">"
      "<style:page-layout-properties fo:page-width=\"" +
      TwipsAsInches(paper.width) + "\" fo:page-height=\"" + TwipsAsInches(paper.height) +
      "\" fo:margin-top=\"" + margin + "\" fo:margin-bottom=\"" + margin + "\" fo:margin-left=\"" +
      margin + "\" fo:margin-right=\"" + margin +
      "\"/></style:page-layout></office:automatic-styles>\n";
  *out += kMasterStyles;
}

// OpenDocument wants this member first and uncompressed, so that the type can be read at a fixed
// place in the file; it must therefore be added before any other.
void OdtFormat::Leading(ZipPackage& zip) const {
  zip.AddStored("mimetype", kMimeType);
}

void OdtFormat::Trailing(const PackageParts& parts, ZipPackage& zip) const {
  std::string meta = kXmlDeclaration;
  meta += "<office:document-meta";
  meta += kNamespaces;
  meta += "><office:meta><meta:generator>owconv</meta:generator><dc:title>";
  // The name is escaped after being made printable, as it lands in element text.
  AppendXml(&meta, PrintableName(parts.page.name));
  meta += "</dc:title>";
  // Tests for presence, not for a value, so an early end at 0 is noted too.
  if (parts.endedEarlyAt) {
    meta += "<meta:user-defined meta:name=\"owconv-ended-early\" meta:value-type=\"float\">" +
            std::to_string(*parts.endedEarlyAt) + "</meta:user-defined>";
  }
  meta += "</office:meta></office:document-meta>\n";
  zip.Add("meta.xml", meta);

  std::string manifest = kXmlDeclaration;
  manifest +=
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
      " manifest:version=\"1.2\">\n"
      " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\""
      " manifest:media-type=\"";
  manifest += kMimeType;
  manifest += "\"/>\n";
  // These names must match BodyMember, StylesMember and the member added above; a new member needs
  // an entry here as well.
  for (const char* member : {"content.xml", "styles.xml", "meta.xml"}) {
    manifest += " <manifest:file-entry manifest:full-path=\"";
    manifest += member;
    manifest += "\" manifest:media-type=\"text/xml\"/>\n";
  }
  manifest += "</manifest:manifest>\n";
  zip.Add("META-INF/manifest.xml", manifest);
}

}  // namespace vwconvert
