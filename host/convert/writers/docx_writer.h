// The Office Open XML package (-f docx): [Content_Types].xml, the
// relationships, word/document.xml, word/styles.xml, word/settings.xml and
// the document's properties (the custom ones say where a document ended
// early, and are empty for a whole one).
#ifndef VUDIR_HOST_CONVERT_WRITERS_DOCX_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_DOCX_WRITER_H

#include "host/convert/writers/package_format.h"

namespace vwconvert {

class DocxFormat final : public PackageFormat {
 public:
  // A text element that must keep the spaces at its ends says so
  // (xml:space="preserve"); none is marked one by one.
  bool MarksSpaces() const override { return false; }
  std::string_view MarkedSpace() const override { return " "; }
  std::string_view Tab() const override { return "<w:tab/>"; }
  std::string_view TextOpen(bool keepsSpaces) const override {
    return keepsSpaces ? "<w:t xml:space=\"preserve\">" : "<w:t>";
  }
  std::string_view TextClose() const override { return "</w:t>"; }
  void BodyHead(std::string* out) const override;
  void ParagraphOpen(std::string* out, std::optional<unsigned> look) const override;
  std::string_view ParagraphClose() const override { return "</w:p>\n"; }
  void RunOpen(std::string* out, std::optional<unsigned> number) const override;
  std::string_view RunClose(std::optional<unsigned>) const override { return "</w:r>"; }
  void RegionOpen(std::string* out, unsigned n) const override;
  void RegionClose(std::string* out, unsigned n) const override;
  std::string_view NoticeOpen() const override {
    return "<w:p><w:pPr><w:pStyle w:val=\"EndedEarly\"/></w:pPr><w:r><w:t>";
  }
  std::string_view NoticeClose() const override { return "</w:t></w:r></w:p>\n"; }
  void BodyTail(const PageSetup& setup, std::string* out) const override;
  void StylesHead(const PackageParts& parts, std::string* out) const override;
  void ParagraphStyle(std::string* out, unsigned number, const ParagraphLook& look,
                      const PageSetup& setup) const override;
  void RunStyle(std::string* out, unsigned number, const Style& look,
                const PackageParts& parts) const override;
  void StylesTail(const PageSetup& setup, std::string* out) const override;
  void Leading(ZipPackage& zip) const override;
  std::string_view BodyMember() const override { return "word/document.xml"; }
  std::string_view StylesMember() const override { return "word/styles.xml"; }
  void Trailing(const PackageParts& parts, ZipPackage& zip) const override;
};

}  // namespace vwconvert

#endif
