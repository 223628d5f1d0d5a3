// The Markdown view (-f md): CommonMark with GitHub's tables and
// strikethrough, written so that a Markdown reader gives back the text
// exactly, with its bold, italic, struck-through and underlined runs.
//
// A paragraph is held in a Spill until it ends, since only then is it known
// whether its tabs make it a table row; consecutive rows whose tabs end at
// the same columns become a pipe table, and the first row waits, in a
// second Spill, for the next paragraph to say whether a table begins. So
// at most two paragraphs are held, each in bounded memory.
//
// Characters go out one behind: the last one waits until the next is
// known, since whether it can stand as it is depends on what follows (a
// space before another space, or markup that must not touch it).
#ifndef VUDIR_HOST_CONVERT_WRITERS_MD_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_MD_WRITER_H

#include <stdint.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/paragraph.h"
#include "host/convert/spill.h"
#include "host/convert/writers/escaped_chars.h"
#include "host/convert/writers/styled_writer.h"

namespace vwconvert {

class MarkdownWriter final : public StyledWriter {
 public:
  // A table row has at most this many cells; a paragraph with more tabs is
  // a paragraph. It bounds what a held row keeps of its tabs.
  static constexpr size_t kMostTableColumns = 64;

  MarkdownWriter(const Codepage& codepage, PageInfo page, Output& out);

  // The paragraph the file's end cut off, a row still waiting, and, for a
  // document that ended at `endedEarlyAt`, a note saying so.
  void Finish(std::optional<uint64_t> endedEarlyAt);

  // styleChanged_ stands for every reason to leave the common path: a
  // change of style, or a waiting character that the line's start, a
  // number there, a special character or a forced entity make unusual.
  void Char(uint32_t byte) override {
    Spill& body = paragraph_->body;
    if (styleChanged_ || !body.HasRoom(EscapedChars::kWidth)) [[unlikely]] {
      CharSlowly(byte);
      return;
    }
    state_.Char();
    const auto b = static_cast<uint8_t>(byte);
    const EscapedChars& as = *writtenBefore_[b];
    body.PutPaddedInRoom<EscapedChars::kWidth>(as.Padded(pending_), as.Size(pending_));
    pending_ = b;
  }
  void SpecialChar(uint32_t kind) override;
  void Break(uint32_t kind, uint32_t) override { EndAtBreak(*this, kind); }

 private:
  friend class StyledWriter;  // EndAtBreak

  // How a character written in front of markup reads to a Markdown parser.
  enum class Side : uint8_t { kSpace, kPunctuation, kWord, kWide };
  enum class Mark : uint8_t { kStar, kUnderscore, kTilde, kTag };
  struct Token {
    Mark mark;
    bool opens;
  };
  // Whether a parser takes each token as the opener or closer it is
  // meant to be, with `before` and `after` on either side of them all.
  static bool TokensHold(const Token* tokens, size_t n, Side before, Side after);

  // What a paragraph notes of its first tabs, in place: a row notes
  // something at every tab, and a vector's growth checks cost more than
  // the note.
  template <typename T>
  class TabNotes {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void push_back(T v) { notes_[size_++] = v; }  // below kMostTableColumns
    T operator[](size_t i) const { return notes_[i]; }
    bool operator==(const TabNotes& o) const {
      return size_ == o.size_ &&
             std::equal(notes_.begin(), notes_.begin() + size_, o.notes_.begin());
    }

   private:
    std::array<T, kMostTableColumns> notes_{};
    size_t size_ = 0;
  };
  // A paragraph held until its end, or until the next one's.
  struct Held {
    // Its Markdown, each tab as a table row writes it, so that a row goes
    // out as it is held; a paragraph that is not one writes its tabs
    // again. Past the first kMostTableColumns tabs nothing is a row, and
    // a tab is written as a paragraph's.
    Spill body;
    TabNotes<uint32_t> tabEnds;  // the column after each tab, up to kMostTableColumns
    TabNotes<uint64_t> tabsAt;   // where each of those tabs lies in the body
    bool row = false;            // a tab after text, and no more than a table takes
    bool region = false;
    bool empty = true;
  };
  // An attribute shown by the markup open around the text, innermost last.
  struct Open {
    uint8_t attribute;
    Mark mark;
  };
  // The markup that opens or closes it.
  static std::string_view Markup(Open o, bool opens);
  // All the markup open, as a restyling leaves it, copied as one.
  struct OpenMarkup {
    std::array<Open, 4> open{};
    uint8_t depth = 0;
    uint16_t shown = 0;  // the attributes of open
    uint32_t key = 0;    // open packed, for the key of its restylings
  };

  [[gnu::noinline]] void CharSlowly(uint32_t byte);
  // Inlined, since all but a paragraph's first call only look.
  void Touch() {
    if (state_.Touch()) Started();
  }
  void Started();
  // Writes the waiting character, knowing what follows it (an index of
  // written_), as an entity when `entity`.
  void WritePending(uint8_t before, bool entity);
  // Its text, for the same.
  std::string_view PendingText(uint8_t before, bool entity) const;
  // Whether the waiting character, `c`, would end an ordered list's
  // number (never the line's first, which has no digits before it).
  bool EndsNumber(char c) const {
    return (c == '.' || c == ')') && startDigits_ >= 1 && startDigits_ <= 9;
  }
  // What that text depends on besides what follows.
  uint32_t WaitingKey() const {
    return pending_ | uint32_t{lineStart_} << 8 | uint32_t{forceEntity_} << 9 |
           uint32_t{pendingSpecial_} << 10 | uint32_t{startDigits_ >= 1} << 11 | 1u << 12;
  }
  // The side the waiting character shows to markup after it.
  Side PendingSide() const;
  // Brings the open markup to `wanted`, between the waiting character and
  // the next one (of side `next`, or the end of the cell or line).
  void Restyle(uint16_t wanted, Side next);
  [[gnu::noinline]] void RestyleFully(uint16_t wanted, std::optional<Side> next);
  // The same where nothing is open and nothing waits: the start of a
  // cell or line.
  [[gnu::noinline]] void OpenAtStart(uint16_t wanted, Side next);
  [[gnu::noinline, gnu::cold]] void OpenAtStartSlowly(uint16_t wanted, Side next);
  // The same with `wanted` empty and nothing after: the end of a cell or
  // line.
  void CloseAll();
  static constexpr size_t kMostMarkup = 8 * 4;  // eight tokens of at most four bytes
  // What Restyle does for the open markup, `wanted`, and the sides: the
  // markup it writes, whether the characters on either side become
  // entities, and the markup open after.
  struct Restyling {
    uint64_t key = 0;  // 0 for none
    OpenMarkup after;
    uint8_t markupSize = 0;
    bool entityBefore = false, entityAfter = false;
    std::array<char, kMostMarkup> markup{};
  };
  Restyling Plan(uint16_t wanted, Side before, std::optional<Side> next) const;
  // Writes its markup and takes what is open after it.
  void Apply(const Restyling& r);
  [[gnu::noinline, gnu::cold]] void PlanInto(Restyling& r, uint64_t key, uint16_t wanted,
                                             Side before, std::optional<Side> next) const;
  void NoteChar(uint8_t byte);
  void EndSegment();
  void EndParagraph();
  void Settle();
  void Separate(bool region);
  void WriteParagraph(Held& p);
  void WriteRow(Held& p);
  void Drain(Held& p);
  void Check() {
    if (out_.Failed()) StopDecoding();
  }

  // The character's text when followed by an ordinary character, by a
  // space (a space then is an entity, so that the two do not fold into
  // one), by a dot (after a w, so that no "www." becomes a link), or by
  // markup and then a space or the line's end.
  std::array<EscapedChars, 4> written_;
  std::array<EscapedChars, 4> writtenAtStart_;  // the same as the line's first
  std::array<uint8_t, 256> before_{};           // the index of written_ a byte asks for
  // ... and that table itself, for the common path, which so looks it up
  // without working out where it lies.
  std::array<const EscapedChars*, 256> writtenBefore_{};
  std::array<Side, 256> side_{};
  std::array<Side, 256> sideAtStart_{};          // the same as the line's first
  std::array<char, 256> ascii_{};                // the character, if ASCII
  std::array<std::string_view, 256> atStart_{};  // its escape as a line's first, if any
  std::array<std::string, 256> entity_;
  Output& out_;
  std::array<Held, 2> held_;
  size_t current_ = 0;           // the paragraph in progress
  Held* paragraph_ = &held_[0];  // that one
  bool candidate_ = false;       // the other one holds a first row
  bool inTable_ = false;
  TabNotes<uint32_t> tableTabEnds_;
  bool tableRegion_ = false;
  bool anyBlock_ = false, lastRegion_ = false;

  // The cell or line in progress.
  bool hasPending_ = false, pendingSpecial_ = false, forceEntity_ = false;
  bool lineStart_ = true;  // the waiting character is the first
  int startDigits_ = 0;    // digits so far at the start, -1 once anything else came
  bool charSeen_ = false;  // in the paragraph: tabs after text make a row
  uint8_t pending_ = 0;
  OpenMarkup now_;
  // Restylings by their inputs, a slot for each hash; bounded, and the
  // few a document uses stay.
  static constexpr unsigned kRestylingBits = 9;
  std::vector<Restyling> restylings_ = std::vector<Restyling>(size_t{1} << kRestylingBits);
  // Every cell of a row opens the same markup and closes it again, so
  // those two restylings are kept apart from the memo, where their key
  // and hash would cost more than the rest: the opening for each side
  // of the first character, keyed by `wanted` alone, and the close for
  // each side of the waiting character (the last for none), keyed by
  // the markup open.
  std::array<Restyling, 4> openings_{};
  // A cell's waiting character mostly is the one the cell before ended
  // with, so a close also keeps the text of the last it followed, with
  // its markup after it, copied as one.
  static constexpr size_t kMostClosing = 4 * 4;  // four tokens of at most four bytes
  static constexpr size_t kMostClosingText = kMostClosing + 16;  // and an entity
  struct Closing {
    uint32_t openKey = 0;     // 0 for none: no markup open has this key
    uint32_t waitingKey = 0;  // of the text's character, 0 for none
    uint8_t markupSize = 0, textSize = 0;
    bool entityBefore = false;
    std::array<char, kMostClosing> markup{};
    std::array<char, kMostClosingText> text{};
  };
  std::array<Closing, 5> closings_{};
  [[gnu::noinline, gnu::cold]] void PlanClosing(Closing& c, Side before) const;
  [[gnu::noinline, gnu::cold]] void LearnClosing(Closing& c, uint32_t waiting) const;
};

}  // namespace vwconvert

#endif
