#include "host/convert/writers/md_writer.h"

#include <ctype.h>

#include <algorithm>

namespace vwconvert {

namespace {

constexpr uint16_t Bit(unsigned attribute) {
  return static_cast<uint16_t>(1u << attribute);
}
constexpr uint16_t kShown = Bit(VW_ATTR_2) | Bit(VW_ATTR_4) | Bit(VW_ATTR_10) | Bit(VW_ATTR_11);

// The order in which attributes turned on together open, outermost first.
constexpr uint8_t kOpeningOrder[] = {VW_ATTR_11, VW_ATTR_10, VW_ATTR_2, VW_ATTR_4};

// Characters that are markup wherever they stand (emphasis, code, links,
// raw HTML, entities, tables, strikethrough, the emoji and URL
// autolinks, email autolinks, and the math that some renderers take
// between dollars), each with a backslash.
std::string_view Backslashed(char c) {
  switch (c) {
    case '\\': return "\\\\";
    case '*': return "\\*";
    case '_': return "\\_";
    case '`': return "\\`";
    case '[': return "\\[";
    case ']': return "\\]";
    case '<': return "\\<";
    case '>': return "\\>";
    case '&': return "\\&";
    case '~': return "\\~";
    case '|': return "\\|";
    case ':': return "\\:";
    case '@': return "\\@";
    case '$': return "\\$";
    default: return {};
  }
}

// ... and those that are markup only as a line's first character
// (headings, list items, a setext underline, a thematic break).
std::string_view BackslashedAtStart(char c) {
  switch (c) {
    case '#': return "\\#";
    case '-': return "\\-";
    case '+': return "\\+";
    case '=': return "\\=";
    default: return Backslashed(c);
  }
}

// ... and those of them that are markup only before something other than
// a space or the end of the line: an emoji or a URL's scheme needs a name
// after its colon, math a character after its dollar, an email address a
// domain after its at sign, an entity a name after its ampersand. Before
// a space they stand as written, as a person writes them.
std::string_view BackslashedBeforeSpace(char c) {
  switch (c) {
    case ':':
    case '$':
    case '@':
    case '&': return {};
    default: return Backslashed(c);
  }
}

// A tab between a row's cells, and in a paragraph.
constexpr std::string_view kCellBar = " | ", kParagraphTab = "&#9;";

// The tables of written_: before an ordinary character, a space, a dot,
// and markup followed by a space or the line's end.
enum Before : uint8_t { kBeforeOther, kBeforeSpace, kBeforeDot, kBeforeMarkupThenGap };
using Escape = std::string_view (*)(char);
constexpr std::array<Escape, 4> kEscapesBefore = {
    Backslashed,
    [](char c) { return c == ' ' ? std::string_view("&#32;") : BackslashedBeforeSpace(c); },
    [](char c) {
      if (c == 'w') return std::string_view("w\\");
      if (c == 'W') return std::string_view("W\\");
      return Backslashed(c);
    },
    BackslashedBeforeSpace};

// Each of them, or as the line's first character, which also escapes
// what is markup only there and writes a space as an entity (else the
// line's indent, or nothing).
std::array<EscapedChars, 4> WrittenBefore(const Codepage& codepage, bool lineStart) {
  auto table = [&](Escape escape) {
    return EscapedChars(codepage, [escape, lineStart](char c) {
      if (lineStart && c == ' ') return std::string_view("&#32;");
      if (lineStart && !BackslashedAtStart(c).empty()) return BackslashedAtStart(c);
      return escape(c);
    });
  };
  return {table(kEscapesBefore[0]), table(kEscapesBefore[1]), table(kEscapesBefore[2]),
          table(kEscapesBefore[3])};
}

}  // namespace

MarkdownWriter::MarkdownWriter(const Codepage& codepage, PageInfo, Output& out)
    : written_(WrittenBefore(codepage, false)),
      writtenAtStart_(WrittenBefore(codepage, true)),
      out_(out) {
  for (int b = 0; b < 256; ++b) {
    const std::string_view utf8 = codepage.Utf8(static_cast<uint8_t>(b));
    uint32_t code = 0;
    Utf8SequenceAt(utf8, &code);
    entity_[b] = "&#" + std::to_string(code) + ';';
    const char c = utf8.size() == 1 ? utf8[0] : 0;
    ascii_[b] = c;
    atStart_[b] = BackslashedAtStart(c);
    before_[b] = c == ' ' ? kBeforeSpace : c == '.' ? kBeforeDot : kBeforeOther;
    writtenBefore_[b] = &written_[before_[b]];
    side_[b] = c == 0                                   ? Side::kWide
               : c == ' '                               ? Side::kSpace
               : ispunct(static_cast<unsigned char>(c)) ? Side::kPunctuation
                                                        : Side::kWord;
    // A line's first character that is escaped, or a space (an entity
    // there), reads as punctuation.
    sideAtStart_[b] = !atStart_[b].empty() || c == ' ' ? Side::kPunctuation : side_[b];
  }
}

// CommonMark's delimiter runs: a run opens when it is left-flanking and
// closes when right-flanking, and '_' asks more within words. Each token
// here is a run of its own (the writer never puts two of one character
// side by side), its neighbours inside the group are punctuation.
bool MarkdownWriter::TokensHold(const Token* tokens, size_t n, Side before, Side after) {
  auto flanks = [](Side p, Side q, bool left) {
    // Left-flanking: not followed by a space, and not followed by
    // punctuation unless preceded by a space or punctuation; mirrored.
    const Side next = left ? q : p, previous = left ? p : q;
    return next != Side::kSpace && (next != Side::kPunctuation || previous != Side::kWord);
  };
  for (size_t i = 0; i < n; ++i) {
    const Side p = i == 0 ? before : Side::kPunctuation;
    const Side q = i + 1 == n ? after : Side::kPunctuation;
    const bool left = flanks(p, q, true), right = flanks(p, q, false);
    bool holds = true;
    switch (tokens[i].mark) {
      case Mark::kStar:
      case Mark::kTilde: holds = tokens[i].opens ? left : right; break;
      case Mark::kUnderscore:
        holds = tokens[i].opens ? left && (!right || p == Side::kPunctuation)
                                : right && (!left || q == Side::kPunctuation);
        break;
      case Mark::kTag: break;
    }
    if (!holds) return false;
  }
  return true;
}

void MarkdownWriter::Started() {
  Held& p = *paragraph_;
  p.tabEnds.clear();
  p.tabsAt.clear();
  p.row = false;
  p.empty = true;
  charSeen_ = false;
}

std::string_view MarkdownWriter::PendingText(uint8_t before, bool entity) const {
  entity = entity || forceEntity_;
  if (pendingSpecial_) return entity ? kSpecialMarkEntity : kSpecialMark;
  const uint8_t b = pending_;
  const char c = ascii_[b];
  if (entity) return entity_[b];
  if (EndsNumber(c)) return c == '.' ? "\\." : "\\)";  // else an ordered list's number
  return (lineStart_ ? writtenAtStart_ : written_)[before][b];
}

void MarkdownWriter::WritePending(uint8_t before, bool entity) {
  if (!hasPending_) return;
  hasPending_ = false;
  Spill& body = paragraph_->body;
  const uint8_t b = pending_;
  const char c = ascii_[b];
  if (pendingSpecial_ || entity || forceEntity_ || EndsNumber(c)) {
    body.Put(PendingText(before, entity));
  } else {
    // The common case, as a copy of fixed size.
    const EscapedChars& as = (lineStart_ ? writtenAtStart_ : written_)[before];
    body.PutPadded<EscapedChars::kWidth>(as.Padded(b), as.Size(b));
  }
  if (pendingSpecial_) {
    startDigits_ = -1;
  } else if (startDigits_ >= 0) {
    startDigits_ = c >= '0' && c <= '9' ? startDigits_ + 1 : -1;
    if (startDigits_ > 9) startDigits_ = -1;
  }
  lineStart_ = forceEntity_ = pendingSpecial_ = false;
}

// An entity reads as punctuation.
[[gnu::always_inline]] inline MarkdownWriter::Side MarkdownWriter::PendingSide() const {
  return forceEntity_      ? Side::kPunctuation
         : pendingSpecial_ ? Side::kWide
                           : (lineStart_ ? sideAtStart_ : side_)[pending_];
}

// A cell's or line's first character opens its markup from nothing, and
// that common case is told apart before the call, which would save the
// registers the rest needs.
[[gnu::always_inline]] inline void MarkdownWriter::Restyle(uint16_t wanted, Side next) {
  if (!hasPending_ && now_.depth == 0) {
    OpenAtStart(wanted, next);
  } else {
    RestyleFully(wanted, next);
  }
}

void MarkdownWriter::RestyleFully(uint16_t wanted, std::optional<Side> next) {
  // The characters on either side are entities where the runs would not
  // otherwise read as meant.
  const Side before = hasPending_ ? PendingSide() : Side::kSpace;  // else the line's start
  // What a change of markup writes depends on nothing but these, and a
  // document moves among few of them: each is worked out once.
  uint64_t key = wanted;
  key |= uint64_t{now_.key} << 16;
  key |= uint64_t{hasPending_} << 43;
  key |= uint64_t{static_cast<uint8_t>(before)} << 44;
  key |= uint64_t{next ? static_cast<uint8_t>(*next) + 1u : 0u} << 46;
  key |= uint64_t{1} << 49;  // no slot's key before its first use
  Restyling& r = restylings_[(key * 0x9E3779B97F4A7C15u) >> (64 - kRestylingBits)];
  if (r.key != key) [[unlikely]] {
    PlanInto(r, key, wanted, before, next);
  }
  const Side after = next.value_or(Side::kSpace);
  if (hasPending_) {
    WritePending(!next || after == Side::kSpace ? kBeforeMarkupThenGap : kBeforeOther,
                 r.entityBefore);
  }
  Apply(r);
}

// A copy of fixed size: markup is short, and a copy of its own length
// costs more than the rest of the change.
[[gnu::always_inline]] inline void MarkdownWriter::Apply(const Restyling& r) {
  paragraph_->body.PutPadded<kMostMarkup>(r.markup.data(), r.markupSize);
  now_ = r.after;
  forceEntity_ = r.entityAfter;
}

namespace {
constexpr uint64_t OpeningKey(uint16_t wanted) {
  return wanted | uint64_t{1} << 16;  // no slot's key before its first use
}
}  // namespace

void MarkdownWriter::OpenAtStart(uint16_t wanted, Side next) {
  const Restyling& r = openings_[static_cast<size_t>(next)];
  Spill& body = paragraph_->body;
  // A miss and a full spill are left to a call of their own, so that
  // this one saves no registers.
  if (r.key != OpeningKey(wanted) || !body.HasRoom(kMostMarkup)) [[unlikely]] {
    OpenAtStartSlowly(wanted, next);
    return;
  }
  body.PutPaddedInRoom<kMostMarkup>(r.markup.data(), r.markupSize);
  now_ = r.after;
  forceEntity_ = r.entityAfter;
}

void MarkdownWriter::OpenAtStartSlowly(uint16_t wanted, Side next) {
  Restyling& r = openings_[static_cast<size_t>(next)];
  if (r.key != OpeningKey(wanted)) PlanInto(r, OpeningKey(wanted), wanted, Side::kSpace, next);
  Apply(r);
}

[[gnu::always_inline]] inline void MarkdownWriter::CloseAll() {
  const size_t at = hasPending_ ? static_cast<size_t>(PendingSide()) : closings_.size() - 1;
  Closing& c = closings_[at];
  if (c.openKey != now_.key) [[unlikely]] {
    PlanClosing(c, hasPending_ ? PendingSide() : Side::kSpace);
  }
  if (hasPending_) {
    const uint32_t waiting = WaitingKey();
    if (c.waitingKey != waiting) [[unlikely]] {
      LearnClosing(c, waiting);
    }
    // What WritePending would note of the line after it, EndSegment
    // sets afresh.
    hasPending_ = false;
    pendingSpecial_ = false;
    paragraph_->body.PutPadded<kMostClosingText>(c.text.data(), c.textSize);
  } else {
    paragraph_->body.PutPadded<kMostClosing>(c.markup.data(), c.markupSize);
  }
  // All closed, and with nothing after, no entity is asked of what follows.
  now_.depth = 0;
  now_.shown = 0;
  now_.key = 0;
  forceEntity_ = false;
}

void MarkdownWriter::PlanClosing(Closing& c, Side before) const {
  const Restyling r = Plan(0, before, std::nullopt);
  c.openKey = now_.key;
  c.waitingKey = 0;
  c.entityBefore = r.entityBefore;
  c.markupSize = r.markupSize;
  std::copy_n(r.markup.begin(), c.markup.size(), c.markup.begin());
}

void MarkdownWriter::LearnClosing(Closing& c, uint32_t waiting) const {
  const std::string_view text = PendingText(kBeforeMarkupThenGap, c.entityBefore);
  text.copy(c.text.data(), text.size());
  std::copy_n(c.markup.begin(), c.markupSize, c.text.begin() + text.size());
  c.textSize = static_cast<uint8_t>(text.size() + c.markupSize);
  c.waitingKey = waiting;
}

// Out of line: a memo's miss is rare, and its call kept in Restyle
// would have every restyling save the registers it needs.
void MarkdownWriter::PlanInto(Restyling& r, uint64_t key, uint16_t wanted, Side before,
                              std::optional<Side> next) const {
  r = Plan(wanted, before, next);
  r.key = key;
}

MarkdownWriter::Restyling MarkdownWriter::Plan(uint16_t wanted, Side before,
                                               std::optional<Side> next) const {
  Restyling r;
  r.after.open = now_.open;
  // Markup nests: turning one attribute off closes what opened inside it
  // too, and what is still wanted opens again.
  size_t keep = 0;
  while (keep < now_.depth && (wanted & Bit(now_.open[keep].attribute))) ++keep;
  std::array<Token, 8> tokens;
  std::array<std::string_view, 8> texts;
  size_t n = 0;
  std::array<uint8_t, 4> again;
  size_t reopen = 0;
  for (size_t i = now_.depth; i-- > keep;) {
    tokens[n] = {now_.open[i].mark, false};
    texts[n++] = Markup(now_.open[i], false);
  }
  for (size_t i = keep; i < now_.depth; ++i) {
    if (wanted & Bit(now_.open[i].attribute)) again[reopen++] = now_.open[i].attribute;
  }
  size_t depth = keep;
  uint16_t have = 0;
  for (size_t i = 0; i < depth; ++i) have |= Bit(now_.open[i].attribute);
  for (uint8_t a : kOpeningOrder) {
    if ((wanted & Bit(a)) && !(have & Bit(a))) {
      bool listed = false;
      for (size_t i = 0; i < reopen; ++i) listed = listed || again[i] == a;
      if (!listed) again[reopen++] = a;
    }
  }
  for (size_t i = 0; i < reopen; ++i) {
    const uint8_t a = again[i];
    Open o{a, Mark::kTag};
    if (a == VW_ATTR_10) o.mark = Mark::kTilde;
    if (a == VW_ATTR_2 || a == VW_ATTR_4) {
      // Bold and italic share '*' with each other; beside a star of the
      // other's, or inside it, a run of '_' keeps the two runs apart.
      const bool starBeside = (n > 0 && tokens[n - 1].mark == Mark::kStar) ||
                              (depth > 0 && r.after.open[depth - 1].mark == Mark::kStar);
      o.mark = starBeside ? Mark::kUnderscore : Mark::kStar;
    }
    r.after.open[depth++] = o;
    tokens[n] = {o.mark, true};
    texts[n++] = Markup(o, true);
  }
  r.after.depth = static_cast<uint8_t>(depth);
  r.after.key = static_cast<uint32_t>(depth);
  for (size_t i = 0; i < depth; ++i) {
    r.after.shown |= Bit(r.after.open[i].attribute);
    r.after.key |= (r.after.open[i].attribute | static_cast<uint32_t>(r.after.open[i].mark) << 4)
                   << (3 + 6 * i);
  }

  const Side after = next.value_or(Side::kSpace);
  bool entityBefore = false, entityAfter = false;
  for (int tries = 0; tries < 4; ++tries) {
    entityBefore = tries & 2;
    entityAfter = tries & 1;
    if (entityBefore && (!hasPending_ || before == Side::kPunctuation)) continue;
    if (entityAfter && (!next || after == Side::kPunctuation)) continue;
    if (!entityBefore && before == Side::kWide) continue;
    if (!entityAfter && after == Side::kWide) continue;
    // Markup between two spaces does not keep them apart, and a space
    // before the line's end is dropped, whatever markup follows it.
    const bool spaceBefore = hasPending_ && !entityBefore && before == Side::kSpace;
    if (spaceBefore && (!next || (!entityAfter && after == Side::kSpace))) continue;
    // The next character may yet become an entity, for markup right
    // after it: the runs must hold either way.
    const Side b = entityBefore ? Side::kPunctuation : before;
    if (TokensHold(tokens.data(), n, b, entityAfter ? Side::kPunctuation : after) &&
        TokensHold(tokens.data(), n, b, next ? Side::kPunctuation : Side::kSpace)) {
      break;
    }
  }
  r.entityBefore = entityBefore;
  r.entityAfter = entityAfter;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view text = texts[i];
    text.copy(r.markup.data() + r.markupSize, text.size());
    r.markupSize = static_cast<uint8_t>(r.markupSize + text.size());
  }
  return r;
}

std::string_view MarkdownWriter::Markup(Open o, bool opens) {
  const bool bold = o.attribute == VW_ATTR_2;
  switch (o.mark) {
    case Mark::kStar: return bold ? "**" : "*";
    case Mark::kUnderscore: return bold ? "__" : "_";
    case Mark::kTilde: return "~~";
    case Mark::kTag: break;
  }
  return opens ? "<u>" : "</u>";
}

inline void MarkdownWriter::NoteChar(uint8_t byte) {
  pending_ = byte;
  hasPending_ = true;
  charSeen_ = true;
  paragraph_->empty = false;
  styleChanged_ =
      styleChanged_ || lineStart_ || startDigits_ >= 0 || pendingSpecial_ || forceEntity_;
}

void MarkdownWriter::CharSlowly(uint32_t byte) {
  Touch();
  state_.Char();
  const auto b = static_cast<uint8_t>(byte);
  const uint16_t wanted = state_.style.attributes & kShown;
  const uint16_t shown = now_.shown;
  styleChanged_ = false;
  if (wanted != shown) {
    Restyle(wanted, side_[b]);
  } else {
    WritePending(before_[b], false);
  }
  NoteChar(b);
}

void MarkdownWriter::SpecialChar(uint32_t kind) {
  if (state_.MarkOfLast(kind)) return;
  Touch();
  if (kind == VW_SPECIAL_TAB) {
    state_.Tab();
    Held& p = *paragraph_;
    const bool noted = p.tabEnds.size() < kMostTableColumns;
    if (noted) p.tabEnds.push_back(state_.cursor);
    p.row = charSeen_ || p.row;
    p.empty = false;
    EndSegment();
    if (noted) {
      p.tabsAt.push_back(p.body.Size());
      p.body.Put(kCellBar);
    } else {
      p.body.Put(kParagraphTab);
    }
    return;
  }
  if (SpecialText(kind).empty()) {
    state_.Special(kind);
    return;
  }
  state_.Special(kind);
  const uint16_t wanted = state_.style.attributes & kShown;
  const uint16_t shown = now_.shown;
  if (wanted != shown) {
    Restyle(wanted, Side::kWide);
  } else {
    WritePending(kBeforeOther, false);
  }
  pendingSpecial_ = true;
  NoteChar(0);
}

// Inlined: at every tab, its call's cost was a fifth of it.
[[gnu::always_inline]] inline void MarkdownWriter::EndSegment() {
  if (now_.depth > 0) {
    CloseAll();
  } else {
    WritePending(kBeforeSpace, false);  // a last space must not be dropped
  }
  lineStart_ = true;
  startDigits_ = 0;
  styleChanged_ = true;  // what is on opens again with the next character
}

void MarkdownWriter::EndParagraph() {
  EndSegment();
  Held& p = *paragraph_;
  p.region = state_.touchedRegion;
  p.row = p.row && p.tabEnds.size() < kMostTableColumns;
  state_.End();
  Settle();
}

// Where the paragraph that ended goes: on in a table, into a table that
// begins with the row before it, or out as a paragraph; a row with no
// table yet waits for the next paragraph.
void MarkdownWriter::Settle() {
  Held& p = *paragraph_;
  if (inTable_) {
    if (p.row && p.region == tableRegion_ && p.tabEnds == tableTabEnds_) {
      WriteRow(p);
      return;
    }
    inTable_ = false;
  }
  if (candidate_) {
    Held& first = held_[1 - current_];
    candidate_ = false;
    if (p.row && p.region == first.region && p.tabEnds == first.tabEnds) {
      Separate(first.region);
      WriteRow(first);
      std::string rule = first.region ? "> |" : "|";
      for (size_t i = 0; i <= first.tabEnds.size(); ++i) rule += " --- |";
      out_.Put(rule + "\n");
      WriteRow(p);
      inTable_ = true;
      tableTabEnds_ = first.tabEnds;
      tableRegion_ = first.region;
      return;
    }
    WriteParagraph(first);
  }
  if (p.row) {
    candidate_ = true;
    current_ = 1 - current_;
    paragraph_ = &held_[current_];
    return;
  }
  WriteParagraph(p);
}

// Blocks stand apart by a blank line, which inside the marked region
// stays inside its block quote.
void MarkdownWriter::Separate(bool region) {
  if (anyBlock_) out_.Put(region && lastRegion_ ? ">\n" : "\n");
  anyBlock_ = true;
  lastRegion_ = region;
}

void MarkdownWriter::WriteParagraph(Held& p) {
  // Markdown has no empty paragraph: one is the blank line a person leaves
  // for it, one more than keeps the blocks around it apart (inside the
  // region, inside its block quote).
  if (p.empty) {
    out_.Put(p.region && anyBlock_ && lastRegion_ ? ">\n" : "\n");
    return;
  }
  Separate(p.region);
  if (p.region) out_.Put("> ");
  Drain(p);
  out_.Put('\n');
}

void MarkdownWriter::WriteRow(Held& p) {
  out_.Put(p.region ? "> | " : "| ");
  p.body.MoveTo(out_);
  out_.Put(" |\n");
}

void MarkdownWriter::Drain(Held& p) {
  if (p.tabsAt.empty()) {
    p.body.MoveTo(out_);
    return;
  }
  // Each bar is cut out where it was noted, wherever the pieces end.
  size_t next = 0;
  uint64_t at = 0;  // where the piece starts in the body
  size_t skip = 0;  // what is left of a bar the last piece cut
  p.body.Drain([&](std::string_view piece) {
    const uint64_t end = at + piece.size();
    const size_t dropped = skip < piece.size() ? skip : piece.size();
    piece.remove_prefix(dropped);
    skip -= dropped;
    at += dropped;
    for (; next < p.tabsAt.size() && p.tabsAt[next] < end; ++next) {
      const auto cut = static_cast<size_t>(p.tabsAt[next] - at);
      out_.Put(piece.substr(0, cut));
      out_.Put(kParagraphTab);
      const size_t bar =
          kCellBar.size() < piece.size() - cut ? kCellBar.size() : piece.size() - cut;
      piece.remove_prefix(cut + bar);
      at += cut + bar;
      skip = kCellBar.size() - bar;
    }
    out_.Put(piece);
    at = end;
  });
}

void MarkdownWriter::Finish(std::optional<uint64_t> endedEarlyAt) {
  if (state_.started) EndParagraph();
  if (candidate_) {
    candidate_ = false;
    WriteParagraph(held_[1 - current_]);
  }
  if (endedEarlyAt) {
    Separate(false);
    out_.Put("*The document ends early, at offset " + std::to_string(*endedEarlyAt) +
             ": what followed is missing.*\n");
  }
}

}  // namespace vwconvert
