/*
 * Turns paragraph and run looks into WordprocessingML and fills in the other members of the
 * package. The body and style methods append markup to a string the caller owns, while Leading and
 * Trailing add whole members to the zip. The class keeps no state between calls, so the caller
 * must pair each opening with its close and put the body between BodyHead and BodyTail. Text and
 * styles meet only through numbers: the body refers to P and T ids, which ParagraphStyle and
 * RunStyle must later define under the same numbers. Leading declares members that are written
 * after it, so their names must agree throughout.
 */
#include "host/convert/writers/docx_writer.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "host/convert/names.h"
#include "host/convert/writers/xml_out.h"

namespace vwconvert {

namespace {

constexpr char kXmlDeclaration[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char kMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Ends in a slash, so a link's type is appended as a bare name such as "styles".
constexpr char kOfficeRelationships[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Has no trailing slash because it is also the namespace of the Relationships element, which must
// match exactly; a type under this base therefore brings its own leading slash.
constexpr char kPackageRelationships[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";

std::string Twips(uint32_t cells, const PageSetup& setup) {
  // Widened to 64 bits before the multiplication, so a large cell count cannot wrap. With cells of
  // 120 twips, 2 cells give "240".
  return std::to_string(uint64_t{cells} * setup.CellTwips());
}

void AppendFonts(std::string* out, const FontFamilies& fonts, uint32_t font) {
  std::string family;
  // The family name goes through AppendXml once, since it lands inside attribute values. All four
  // slots get the same family, so the script of a character does not change its font.
  AppendXml(&family, FamilyOf(fonts, font));
  *out += "<w:rFonts w:ascii=\"" + family + "\" w:hAnsi=\"" + family + "\" w:eastAsia=\"" + family +
          "\" w:cs=\"" + family + "\"/>";
}

// The members whose content type is their own, for [Content_Types].xml.
constexpr std::pair<std::string_view, std::string_view> kPartTypes[] = {
    {"word/document.xml", "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
    {"word/styles.xml", "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
    {"word/settings.xml", "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"},
    {"docProps/core.xml", "vnd.openxmlformats-package.core-properties+xml"},
    {"docProps/custom.xml", "vnd.openxmlformats-officedocument.custom-properties+xml"},
};

// A paragraph's or a run's style by its number, without a string made for
// each: they come with every paragraph and run.
void AppendStyleRef(std::string* out, std::string_view before, unsigned number,
                    std::string_view after) {
  // A 32-bit number has at most 10 digits, so the conversion cannot run out of room and its error
  // code needs no check. Number 7 between the paragraph strings gives w:val="P7".
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out->append(before).append(digits, end).append(after);
}

// A member that is one XML document.
void AddPart(ZipPackage& zip, std::string_view name, std::string_view root) {
  // The declaration must be the first bytes of an XML document, so `root` comes without one.
  // BodyHead and StylesHead write their own, as their members do not pass through here.
  std::string part = kXmlDeclaration;
  part += root;
  zip.Add(name, part);
}

// A relationship's type is a name under one of two bases.
struct Link {
  // Views that own nothing: the text behind them must outlive the call to Relationships.
  std::string_view base, type, target;
};

std::string Relationships(std::initializer_list<Link> links) {
  std::string out = std::string("<Relationships xmlns=\"") + kPackageRelationships + "\">";
  // Ids count from rId1 in list order and need to be unique only within one relationships member,
  // so each call starts afresh.
  unsigned id = 0;
  for (const Link& link : links) {
    out += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"";
    out += link.base;
    out += link.type;
    out += "\" Target=\"";
    out += link.target;
    out += "\"/>";
  }
  out += "</Relationships>\n";
  return out;
}

}  // namespace

void DocxFormat::BodyHead(std::string* out) const {
  *out += kXmlDeclaration;
  *out += "<w:document xmlns:w=\"";
  *out += kMain;
  *out += "\"><w:body>\n";
}

void DocxFormat::ParagraphOpen(std::string* out, std::optional<unsigned> look) const {
  *out += "<w:p>";
  // Without a number no properties are written, and the paragraph falls back to the default style,
  // Normal.
  if (look) AppendStyleRef(out, "<w:pPr><w:pStyle w:val=\"P", *look, "\"/></w:pPr>");
}

// A run names its look's character style, so that a run costs the same
// whatever its font's name.
void DocxFormat::RunOpen(std::string* out, std::optional<unsigned> number) const {
  *out += "<w:r>";
  if (number) AppendStyleRef(out, "<w:rPr><w:rStyle w:val=\"T", *number, "\"/></w:rPr>");
}

void DocxFormat::RegionOpen(std::string* out, unsigned n) const {
  *out += "<w:bookmarkStart w:id=\"" + std::to_string(n) + "\" w:name=\"Region" +
          std::to_string(n) + "\"/>\n";
}

void DocxFormat::RegionClose(std::string* out, unsigned n) const {
  *out += "<w:bookmarkEnd w:id=\"" + std::to_string(n) + "\"/>\n";
}

// The section's page: the paper and its margins, in twips.
void DocxFormat::BodyTail(const PageSetup& setup, std::string* out) const {
  // The section properties must be the last child of the body, so this comes after every
  // paragraph. One margin serves all four sides, and the closing tags match what BodyHead opened.
  const vwrequest::PaperRow& paper = setup.paper;
  const std::string margin = std::to_string(paper.margin);
  *out += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(paper.width) + "\" w:h=\"" +
          std::to_string(paper.height) + "\"/><w:pgMar w:top=\"" + margin + "\" w:right=\"" +
          margin + "\" w:bottom=\"" + margin + "\" w:left=\"" + margin +
          "\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>\n</w:body></w:document>\n";
}

void DocxFormat::StylesHead(const PackageParts& parts, std::string* out) const {
  std::string& s = *out;
  s += kXmlDeclaration;
  s += "<w:styles xmlns:w=\"";
  s += kMain;
  s += "\">\n<w:docDefaults><w:rPrDefault><w:rPr>";
  // The defaults come from Style{}, the same value RunStyle compares against: a property it leaves
  // out is inherited from here, so the two must stay in step.
  AppendFonts(&s, parts.fonts, Style{}.font);
  // The size is in half points, scaled like every other text size. EndedEarly is defined for a
  // whole document too; the notice's opening markup refers to it by that id.
  s += "<w:sz w:val=\"" + std::to_string(parts.setup.Scaled(Style{}.height)) +
       "\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:before=\"0\" w:after=\"0\""
       " w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>\n"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
       "<w:name w:val=\"Normal\"/></w:style>\n"
       "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"EndedEarly\">"
       "<w:name w:val=\"Ended early\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:pBdr>"
       "<w:top w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"BB0000\"/>"
       "<w:left w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"BB0000\"/>"
       "<w:bottom w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"BB0000\"/>"
       "<w:right w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"BB0000\"/>"
       "</w:pBdr><w:spacing w:before=\"240\"/></w:pPr><w:rPr><w:color w:val=\"BB0000\"/></w:rPr>"
       "</w:style>\n";
}

// A paragraph's tab stops, spacing and indent; stops count from the page's
// margin, as the document's columns do.
void DocxFormat::ParagraphStyle(std::string* out, unsigned number, const ParagraphLook& look,
                                const PageSetup& setup) const {
  const std::string id = "P" + std::to_string(number);
  *out += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"" + id +
          "\"><w:name w:val=\"" + id + "\"/><w:basedOn w:val=\"Normal\"/><w:pPr>";
  if (!look.stopCells.empty()) {
    *out += "<w:tabs>";
    for (uint32_t stop : look.stopCells) {
      *out += "<w:tab w:val=\"left\" w:pos=\"" + Twips(stop, setup) + "\"/>";
    }
    *out += "</w:tabs>";
  }
  // Zero means no spacing of its own, leaving the single spacing of the defaults. Otherwise the
  // line height is exact and scaled by the same setup as the text, so the two keep their
  // proportion.
  if (look.lineTwips != 0) {
    *out += "<w:spacing w:line=\"" + std::to_string(setup.Scaled(look.lineTwips)) +
            "\" w:lineRule=\"exact\"/>";
  }
  *out += "<w:ind w:left=\"" + Twips(look.leftCells, setup) + "\"";
  // A hanging indent is measured back from the left indent. With leftCells 8 and firstCells 3, the
  // paragraph is indented 8 cells and its first line hangs 5, starting at cell 3. The test also
  // keeps the unsigned subtraction from wrapping.
  if (look.firstCells < look.leftCells) {
    *out += " w:hanging=\"" + Twips(look.leftCells - look.firstCells, setup) + "\"";
  }
  *out += "/></w:pPr></w:style>\n";
}

void DocxFormat::RunStyle(std::string* out, unsigned number, const Style& look,
                          const PackageParts& parts) const {
  const std::string id = "T" + std::to_string(number);
  *out += "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"" + id +
          "\"><w:name w:val=\"" + id + "\"/><w:rPr>";
  // Only differences from the defaults are written. The schema fixes the order of these elements
  // (fonts, bold, italic, strike, size, underline), which is why the underline is tested after the
  // size and apart from the other attributes.
  if (look.font != Style{}.font) AppendFonts(out, parts.fonts, look.font);
  if (look.attributes & (1u << VW_ATTR_2)) *out += "<w:b/>";
  if (look.attributes & (1u << VW_ATTR_4)) *out += "<w:i/>";
  if (look.attributes & (1u << VW_ATTR_10)) *out += "<w:strike/>";
  if (look.height != Style{}.height) {
    *out += "<w:sz w:val=\"" + std::to_string(parts.setup.Scaled(look.height)) + "\"/>";
  }
  if (look.attributes & (1u << VW_ATTR_11)) *out += "<w:u w:val=\"single\"/>";
  *out += "</w:rPr></w:style>\n";
}

void DocxFormat::StylesTail(const PageSetup&, std::string* out) const {
  *out += "</w:styles>\n";
}

// [Content_Types].xml comes first, where a reader looking at the file's
// opening expects it, and before the body, when it is not yet known
// whether the document ends early: so the custom properties are always
// there, empty for a whole document.
void DocxFormat::Leading(ZipPackage& zip) const {
  std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Part names are absolute within the package, so "word/styles.xml" is declared as
  // "/word/styles.xml". The table has to agree with BodyMember, StylesMember and the names used in
  // Trailing; a member missing from it would count as plain XML by its extension.
  for (const auto& [part, type] : kPartTypes) {
    types += "<Override PartName=\"/";
    types += part;
    types += "\" ContentType=\"application/";
    types += type;
    types += "\"/>";
  }
  types += "</Types>\n";
  AddPart(zip, "[Content_Types].xml", types);
  // These targets are relative to the package's root, and name members that are added later.
  AddPart(zip, "_rels/.rels",
          Relationships({{kOfficeRelationships, "officeDocument", "word/document.xml"},
                         {kPackageRelationships, "/metadata/core-properties", "docProps/core.xml"},
                         {kOfficeRelationships, "custom-properties", "docProps/custom.xml"}}));
}

void DocxFormat::Trailing(const PackageParts& parts, ZipPackage& zip) const {
  // These targets are relative to word/, where the document lies, so "styles.xml" means the member
  // StylesMember names.
  AddPart(zip, "word/_rels/document.xml.rels",
          Relationships({{kOfficeRelationships, "styles", "styles.xml"},
                         {kOfficeRelationships, "settings", "settings.xml"}}));

  // Stops every two cells where the ruler has none, as in the layout.
  AddPart(zip, "word/settings.xml",
          std::string("<w:settings xmlns:w=\"") + kMain + "\"><w:defaultTabStop w:val=\"" +
              Twips(2, parts.setup) + "\"/></w:settings>\n");

  std::string core =
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>";
  // The document's name is made printable first and then put through AppendXml, as it becomes
  // element text.
  AppendXml(&core, PrintableName(parts.page.name));
  core += "</dc:title><dc:creator>owconv</dc:creator></cp:coreProperties>\n";
  AddPart(zip, "docProps/core.xml", core);

  std::string custom =
      "<Properties "
      "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
      "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
  // The offset is stored as text, so 4096 becomes the string "4096". With no offset the Properties
  // element stays empty, but the member is still added, since Leading has already declared and
  // linked it.
  if (parts.endedEarlyAt) {
    custom +=
        "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
        "name=\"owconv-ended-early\"><vt:lpwstr>" +
        std::to_string(*parts.endedEarlyAt) + "</vt:lpwstr></property>";
  }
  custom += "</Properties>\n";
  AddPart(zip, "docProps/custom.xml", custom);
}

}  // namespace vwconvert
