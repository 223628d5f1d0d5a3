// What the two word-processor packages (-f odt, -f docx) share: how a
// paragraph and a run of the document look, the named styles that hold
// those looks, and the vocabulary each package spells them in.
// DocumentWriter (document_writer.h) maps the filter's calls onto these;
// OdtFormat and DocxFormat write them.
#ifndef VUDIR_HOST_CONVERT_WRITERS_PACKAGE_FORMAT_H
#define VUDIR_HOST_CONVERT_WRITERS_PACKAGE_FORMAT_H

#include <stdint.h>

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/convert/writers/styled_writer.h"
#include "host/convert/writers/zip_package.h"
#include "host/request/papers.h"

namespace vwconvert {

// A paragraph's setting as a word processor takes it: lengths in the
// document's character cells, as wide as a character of the page's text
// (PageSetup).
struct ParagraphLook {
  uint32_t lineTwips = 0;           // an exact line height; 0 for single spacing
  uint32_t leftCells = 0;           // where the lines after the first start
  uint32_t firstCells = 0;          // where the first starts
  std::vector<uint32_t> stopCells;  // where the text after each tab stop starts
  auto operator<=>(const ParagraphLook&) const = default;
};

// Distinct styles of one kind, numbered from 1 in the order they were
// first used. A document can ask for a new look at every paragraph, so the
// table holds at most `limit`; a look past that gets no style of its own
// (the package's default), and the text stays whole.
template <class Look, class Order = std::less<Look>>
class StyleTable {
 public:
  explicit StyleTable(size_t limit) : limit_(limit) {}
  std::optional<unsigned> Number(const Look& look) {
    const auto found = numbers_.find(look);
    if (found != numbers_.end()) return found->second;
    if (order_.size() >= limit_) return std::nullopt;
    const auto added = numbers_.emplace(look, static_cast<unsigned>(order_.size() + 1)).first;
    order_.push_back(&added->first);
    return added->second;
  }
  // In the order of their numbers.
  const std::vector<const Look*>& Looks() const { return order_; }

 private:
  size_t limit_;
  std::map<Look, unsigned, Order> numbers_;
  std::vector<const Look*> order_;
};

// Style table sizes: a paragraph look holds up to a ruler's 250 stops, so
// its table stays within a few MB; a run's look is a few words.
inline constexpr size_t kMaxParagraphStyles = 4096;
inline constexpr size_t kMaxTextStyles = 4096;

// The family a numbered font is given unless --font names one: the
// document's columns assume cells of one width.
inline constexpr std::string_view kDefaultFontFamily = "Liberation Mono";

using FontFamilies = std::map<uint32_t, std::string>;

// Run looks in some order, for their table.
struct RunOrder {
  bool operator()(const Style& a, const Style& b) const {
    return std::tie(a.attributes, a.font, a.height) < std::tie(b.attributes, b.font, b.height);
  }
};
using RunStyles = StyleTable<Style, RunOrder>;

// The run's look: only the attributes a package can show, its font and
// height.
Style RunLook(const Style& style);

// The documents were laid out on a screen of 80 columns: a line longer
// than that wrapped there too, so no page need hold more.
inline constexpr uint32_t kScreenCells = 80;

// The page a package is set on: its paper, and the size of its text, the
// largest up to the document's own 12 points at which its widest line
// fits between the margins. The columns are cells of that text, so every
// length the document gives in cells, and every size and spacing, scales
// with it, and the page looks as the document did, only smaller.
struct PageSetup {
  const vwrequest::PaperRow& paper;
  uint32_t halfPoints = Style{}.height;
  // A cell is 0.6 em of the monospaced text (VW_TWIPS_PER_COLUMN at 12
  // points).
  uint32_t CellTwips() const { return halfPoints * VW_TWIPS_PER_COLUMN / Style{}.height; }
  // A size in half points, or a spacing in twips, as the text scales.
  uint32_t Scaled(uint32_t value) const {
    return static_cast<uint32_t>((uint64_t{value} * halfPoints + Style{}.height / 2) /
                                 Style{}.height);
  }
  uint32_t TextWidth() const { return paper.width - 2 * paper.margin; }
};

// The setup on `paper` for a document whose widest line is `widestCells`.
PageSetup FitPage(const vwrequest::PaperRow& paper, uint32_t widestCells);

// What a package is made of once the document is decoded.
struct PackageParts {
  const PageSetup& setup;
  const PageInfo& page;
  const FontFamilies& fonts;
  const StyleTable<ParagraphLook>& paragraphs;
  const RunStyles& runs;
  std::optional<uint64_t> endedEarlyAt;
};

class PackageFormat {
 public:
  virtual ~PackageFormat() = default;
  // Whether a space after a space, or at a paragraph's start, must be
  // marked, where the format's reader would collapse it.
  virtual bool MarksSpaces() const = 0;
  virtual std::string_view MarkedSpace() const = 0;
  virtual std::string_view Tab() const = 0;
  // A package whose runs hold their text in elements of their own (DOCX's
  // w:t), where a reader may strip the spaces at an element's ends unless
  // told to keep them: the element's opening, plain or keeping its spaces,
  // and its close. Empty for a package whose runs hold text directly.
  virtual std::string_view TextOpen(bool /*keepsSpaces*/) const { return {}; }
  virtual std::string_view TextClose() const { return {}; }

  // The body's member: its head, paragraphs, runs, region and end.
  virtual void BodyHead(std::string* out) const = 0;
  virtual void ParagraphOpen(std::string* out, std::optional<unsigned> look) const = 0;
  virtual std::string_view ParagraphClose() const = 0;
  // A run in the look `number` of the table; none for the plain look, or
  // past the table's end.
  virtual void RunOpen(std::string* out, std::optional<unsigned> number) const = 0;
  virtual std::string_view RunClose(std::optional<unsigned> number) const = 0;
  // The marked region's `n`th opening, counted from 1.
  virtual void RegionOpen(std::string* out, unsigned n) const = 0;
  virtual void RegionClose(std::string* out, unsigned n) const = 0;
  // The paragraph that says a document ended early, around its text.
  virtual std::string_view NoticeOpen() const = 0;
  virtual std::string_view NoticeClose() const = 0;
  virtual void BodyTail(const PageSetup& setup, std::string* out) const = 0;

  // The member holding the styles: what every package has, then each
  // paragraph's and each run's look under its number, then the end.
  virtual void StylesHead(const PackageParts& parts, std::string* out) const = 0;
  virtual void ParagraphStyle(std::string* out, unsigned number, const ParagraphLook& look,
                              const PageSetup& setup) const = 0;
  virtual void RunStyle(std::string* out, unsigned number, const Style& look,
                        const PackageParts& parts) const = 0;
  virtual void StylesTail(const PageSetup& setup, std::string* out) const = 0;
  // The package's members in their order: Leading() before the body,
  // then the body's member and the styles' as they are made, then the
  // rest, which may say what the body turned out to need.
  virtual void Leading(ZipPackage& zip) const = 0;
  virtual std::string_view BodyMember() const = 0;
  virtual std::string_view StylesMember() const = 0;
  virtual void Trailing(const PackageParts& parts, ZipPackage& zip) const = 0;
};

// The styles' member into `out`, a style at a time.
void WriteStyles(const PackageFormat& format, const PackageParts& parts, Output& out);

// The notice a document that ended early ends with, in every package.
std::string EndedEarlyNotice(uint64_t offset);

// Twips as a decimal number of inches, for the OpenDocument lengths.
std::string TwipsAsInches(uint64_t twips);

// The family for font `font`.
std::string_view FamilyOf(const FontFamilies& fonts, uint32_t font);

}  // namespace vwconvert

#endif
