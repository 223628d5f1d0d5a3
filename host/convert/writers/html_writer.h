// The HTML view (-f html): one page, a <p> per paragraph with the
// character state as classes on <span>s. A paragraph's opening tag tells
// its indent and setting, which the filter sends only at its end, and
// whether the mark follows it, which comes after its break; so its
// content waits in a Spill until then, and memory stays bounded however
// long the paragraph.
#ifndef VUDIR_HOST_CONVERT_WRITERS_HTML_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_HTML_WRITER_H

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/convert/spill.h"
#include "host/convert/writers/escaped_chars.h"
#include "host/convert/writers/styled_writer.h"

namespace vwconvert {

// The text of every <style> element a page may hold, exactly as written,
// for a Content-Security-Policy that allows them by their hashes.
std::array<std::string_view, 2> HtmlStyleElements();

class HtmlWriter final : public StyledWriter {
 public:
  HtmlWriter(const Codepage& codepage, PageInfo page, Output& out);

  // The rest of the page: the paragraph the file's end cut off, and, for
  // a document that ended at `endedEarlyAt`, a notice saying so.
  void Finish(std::optional<uint64_t> endedEarlyAt);

  void Char(uint32_t byte) override {
    if (!runOpen_ || styleChanged_) [[unlikely]]
      OpenRun();
    state_.Char();
    const auto b = static_cast<uint8_t>(byte);
    body_.PutPadded<EscapedChars::kWidth>(chars_.Padded(b), chars_.Size(b));
  }
  // The engine hands the characters over in runs (vwengine::Sink::Chars).
  static constexpr bool kTakesRuns = true;
  void Chars(const uint8_t* bytes, size_t n) override;
  void SpecialChar(uint32_t kind) override;
  void Break(uint32_t kind, uint32_t) override { EndAtBreak(*this, kind); }

 private:
  friend class StyledWriter;  // EndAtBreak

  // What the paragraph's opening tag says, taken at its start or end.
  struct Opening {
    uint32_t spacing = 0, startColumn = 0, hangingIndent = 0, property12 = 0;
    bool inRegion = false, markAfter = false;
    bool operator==(const Opening&) const = default;
  };

  void Touch();
  // Closes the text run in progress and opens one in the current style.
  [[gnu::noinline]] void OpenRun();
  [[gnu::noinline]] void CharsNearTheBound(const uint8_t* bytes, size_t n);
  void CloseRun();
  // The opening tag of a run in `style`.
  const std::string& RunTag(const Style& style);
  void EndParagraph();
  // Writes the paragraph that ended, now that its mark is known.
  void Release();
  void Head();
  static std::string Tag(const Opening& p);
  void Check() {
    if (out_.Failed()) StopDecoding();
  }

  const EscapedChars chars_;
  // A tab's markup for each width a cell's tab mostly has, padded, so
  // that putting it is a copy of fixed size.
  static constexpr size_t kTabWidth = 64;
  static constexpr std::string_view kTabOpen = "<span class=\"tab\">", kTabClose = "</span>";
  static constexpr uint32_t kPaddedTabs = kTabWidth - kTabOpen.size() - kTabClose.size() + 1;
  struct alignas(kTabWidth) PaddedTab {
    std::array<char, kTabWidth> text;
  };
  std::array<PaddedTab, kPaddedTabs> tabs_;
  PageInfo page_;
  Output& out_;
  Spill body_;
  Opening opening_;
  bool ended_ = false;  // a paragraph waits for its mark
  bool runOpen_ = false;
  bool runPlain_ = true;
  bool empty_ = true;  // the paragraph has no items yet
  Style runStyle_;
  bool headWritten_ = false;
  bool inRegion_ = false;  // the page's region <div> is open
  std::string scratch_;
  // Paragraphs in a row mostly open alike: the last tag, and what made it.
  std::optional<Opening> tagOf_;
  std::string tag_;
  // Runs move among a few styles: each one's opening tag, built once.
  struct RunTagOf {
    Style style;
    std::string tag;
  };
  static constexpr size_t kRunTagsKept = 32;
  std::vector<RunTagOf> runTags_;
  size_t lastTag_ = 0, nextReplaced_ = 0;
};

}  // namespace vwconvert

#endif
