// The OpenDocument text package (-f odt): mimetype (first, stored),
// content.xml, styles.xml, meta.xml and META-INF/manifest.xml.
#ifndef VUDIR_HOST_CONVERT_WRITERS_ODT_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_ODT_WRITER_H

#include "host/convert/writers/package_format.h"

namespace vwconvert {

// Supplies the OpenDocument pieces that a package is put together from: short fixed tags are
// returned here, and longer or numbered ones are appended to a string by the methods in the source
// file. Opening and closing pieces are written to pair up, so a change to one needs the same
// change in its partner.
class OdtFormat final : public PackageFormat {
 public:
  bool MarksSpaces() const override { return true; }
  // Readers fold a run of white space into one space, while this element stands for one space that
  // is kept.
  std::string_view MarkedSpace() const override { return "<text:s/>"; }
  // A literal tab character would be folded like a space.
  std::string_view Tab() const override { return "<text:tab/>"; }
  void BodyHead(std::string* out) const override;
  void ParagraphOpen(std::string* out, std::optional<unsigned> look) const override;
  std::string_view ParagraphClose() const override { return "</text:p>\n"; }
  void RunOpen(std::string* out, std::optional<unsigned> number) const override;
  std::string_view RunClose(std::optional<unsigned> number) const override {
    return number ? "</text:span>" : "";
  }
  void RegionOpen(std::string* out, unsigned n) const override;
  void RegionClose(std::string* out, unsigned n) const override;
  // Names the bordered red style that StylesHead always writes.
  std::string_view NoticeOpen() const override { return "<text:p text:style-name=\"EndedEarly\">"; }
  std::string_view NoticeClose() const override { return "</text:p>\n"; }
  // Closes, innermost first, the three elements BodyHead opened.
  void BodyTail(const PageSetup&, std::string* out) const override {
    *out += "</office:text>\n</office:body>\n</office:document-content>\n";
  }
  void StylesHead(const PackageParts& parts, std::string* out) const override;
  void ParagraphStyle(std::string* out, unsigned number, const ParagraphLook& look,
                      const PageSetup& setup) const override;
  void RunStyle(std::string* out, unsigned number, const Style& look,
                const PackageParts& parts) const override;
  void StylesTail(const PageSetup& setup, std::string* out) const override;
  void Leading(ZipPackage& zip) const override;
  // The manifest in Trailing spells this name out again.
  std::string_view BodyMember() const override { return "content.xml"; }
  std::string_view StylesMember() const override { return "styles.xml"; }
  void Trailing(const PackageParts& parts, ZipPackage& zip) const override;
};

}  // namespace vwconvert

#endif
