/*
 * Turns the decoder's calls into JSON as they come. Touch opens a paragraph at its first item,
 * OpenRun and CloseRun bracket its text runs, and EndParagraph adds the whole text and what is
 * known only by then. The paragraph's brace waits for Release, called by the next paragraph's
 * Touch or by Finish, because a mark may still follow the break. Finish must come last, or the
 * object stays open.
 */
#include "host/convert/writers/json_writer.h"

#include <string.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "host/convert/names.h"

namespace vwconvert {

namespace {

// The document's characters come through the encoding's table, which has
// no control character, so only these two need escaping.
std::string_view JsonEscape(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    // An empty view leaves the character as it is.
    default: return {};
  }
}

std::string_view Bool(bool b) {
  return b ? "true" : "false";
}

// "00" to "99", a number's digits two at a time.
using DigitPairs = std::array<std::array<char, 2>, 100>;
constexpr DigitPairs kDigitPairs = [] {
  DigitPairs made{};
  for (size_t n = 0; n < made.size(); ++n) {
    made[n][0] = static_cast<char>('0' + n / 10);
    made[n][1] = static_cast<char>('0' + n % 10);
  }
  return made;
}();

}  // namespace

JsonWriter::JsonWriter(const Codepage& codepage, PageInfo page, Output& out)
    : chars_(codepage, JsonEscape), page_(std::move(page)), out_(out) {}

void JsonWriter::Number(uint64_t n) {
  // Most of a paragraph's numbers are one digit.
  if (n < 10) {
    out_.Put(static_cast<char>('0' + n));
    return;
  }
  // The largest uint64_t has 20 digits, so to_chars has room for any value.
  constexpr size_t kDigits = 20;
  char* at = out_.Reserve(kDigits);
  out_.Advance(static_cast<size_t>(std::to_chars(at, at + kDigits, n).ptr - at));
}

void JsonWriter::Begin() {
  begun_ = true;
  using nlohmann::json;
  out_.Put("{\"file\":");
  out_.Put(json(PrintableName(page_.name)).dump());
  out_.Put(",\"format\":\"OfficeWriter\",\"encoding\":");
  out_.Put(json(page_.encoding).dump());
  out_.Put(",\"paragraphs\":[");
}

void JsonWriter::Touch() {
  if (!state_.Touch()) return;
  // The previous paragraph still lacks its brace, which must precede this one's comma.
  if (ended_) Release();
  if (!begun_) Begin();
  // The pieces that open a paragraph, written in one copy each.
  if (place_) {
    out_.Put(state_.paragraphs > 0 ? std::string_view(",{\"resume\":{\"offset\":")
                                   : "{\"resume\":{\"offset\":");
    PutOffset(place_->Offset());
    out_.Put(",\"record\":\"");
    PutHex(*place_);
    out_.Put("\"}");
    place_.reset();
  } else {
    out_.Put(state_.paragraphs > 0 ? std::string_view(",{\"resume\":null") : "{\"resume\":null");
  }
  Head head{state_.startColumn, state_.spacing, {}};
  // The stops are compared in place and copied only on a mismatch, so a repeated layout costs no
  // copy of the vector.
  if (!headFor_ || headFor_->startColumn != head.startColumn || headFor_->spacing != head.spacing ||
      headFor_->stops != state_.stops) {
    head.stops = state_.stops;
    head_ = ",\"start_column\":" + std::to_string(head.startColumn) +
            ",\"spacing\":" + std::to_string(head.spacing) + ",\"tab_stops\":[";
    for (size_t i = 0; i < head.stops.size(); ++i) {
      if (i > 0) head_ += ',';
      head_ += std::to_string(head.stops[i]);
    }
    head_ += "],\"runs\":[";
    headFor_ = std::move(head);
  }
  out_.Put(head_);
  anyRun_ = false;
  runOpen_ = false;
  StyleChanged();
}

// A place's offset is the last one's plus about a paragraph, so its
// digits above the last four mostly stay: only those four are written
// again, and the rest only when they change.
void JsonWriter::PutOffset(uint32_t offset) {
  const uint32_t high = offset / kOffsetLow;
  // Below 10000 the fixed four digits would put zeros in front, which JSON forbids in a number.
  // Above, 1234567 splits into 123, kept as text, and 4567, written after it as the pairs 45 and
  // 67.
  if (high == 0) {
    Number(offset);
    return;
  }
  if (high != offsetHigh_) {
    offsetHigh_ = high;
    offsetDigits_ = static_cast<size_t>(
        std::to_chars(offsetText_.data(), offsetText_.end(), high).ptr - offsetText_.data());
  }
  const uint32_t low = offset - high * kOffsetLow;
  char* at = offsetText_.data() + offsetDigits_;
  memcpy(at, kDigitPairs[low / 100].data(), 2);
  memcpy(at + 2, kDigitPairs[low % 100].data(), 2);
  out_.PutPadded<std::tuple_size_v<decltype(offsetText_)>>(offsetText_.data(), offsetDigits_ + 4);
}

// A place's hex differs from the last one's mostly in its offset: only
// the words that changed are written again, a byte's digits as the
// record writes them.
void JsonWriter::PutHex(const vwengine::SaveRecord& record) {
  using Pairs = std::array<std::array<char, 2>, 256>;
  static const Pairs pairs = [] {
    Pairs made;
    for (size_t b = 0; b < made.size(); ++b) {
      vwengine::SaveRecord one;
      one.bytes[0] = static_cast<uint8_t>(b);
      std::array<char, vwengine::SaveRecord::kHexSize> hex;
      // HexTo spells each byte itself, so digits patched in later match those of a whole record.
      one.HexTo(hex.data());
      memcpy(made[b].data(), hex.data(), 2);
    }
    return made;
  }();
  constexpr size_t kWord = 4;
  static_assert(VW_SAVE_SIZE % kWord == 0);
  if (!hexKnown_) {
    record.HexTo(hex_.data());
    hexKnown_ = true;
  } else {
    // Byte i owns digits 2i and 2i+1: a change in byte 6 rewrites bytes 4 to 7, digits 8 to 15.
    // This holds only while hexFor_ is the record that hex_ spells.
    for (size_t at = 0; at < VW_SAVE_SIZE; at += kWord) {
      uint32_t now, before;
      memcpy(&now, &record.bytes[at], kWord);
      memcpy(&before, &hexFor_.bytes[at], kWord);
      if (now == before) continue;
      char* hex = &hex_[2 * at];
      memcpy(hex, pairs[record.bytes[at]].data(), 2);
      memcpy(hex + 2, pairs[record.bytes[at + 1]].data(), 2);
      memcpy(hex + 4, pairs[record.bytes[at + 2]].data(), 2);
      memcpy(hex + 6, pairs[record.bytes[at + 3]].data(), 2);
    }
  }
  hexFor_ = record;
  out_.Put(std::string_view(hex_.data(), hex_.size()));
}

void JsonWriter::Item() {
  if (anyRun_) out_.Put(',');
  anyRun_ = true;
}

void JsonWriter::CharSlowly(uint32_t byte) {
  if (StyleMayHaveChanged()) OpenRun();
  if (!text_.HasRoom(EscapedChars::kWidth)) {
    // The open run's share must be copied out before Overflow takes it from memory. The run's JSON
    // string stays open and goes on from the start of the emptied memory.
    text_.CopyHeldTo(runFrom_, out_);
    text_.Overflow();
    runFrom_ = 0;
  }
  PutChar(byte);
}

void JsonWriter::OpenRun() {
  Touch();
  // A style changed and set back before the next character still fits the open run, so no new one
  // begins.
  if (runOpen_ && state_.style == runStyle_) {
    StyleFits();
    return;
  }
  CloseRun();
  Item();
  runOpen_ = true;
  // This must follow Touch and CloseRun, which both set commonBelow_ to 0.
  StyleFits();
  runStyle_ = state_.style;
  runFrom_ = text_.Held();
  // So do their runs' styles.
  if (!runHeadFor_ || !(*runHeadFor_ == runStyle_)) {
    runHeadFor_ = runStyle_;
    runHead_ = "{\"kind\":\"text\",\"attributes\":[";
    bool first = true;
    for (unsigned n = 0; n < 16; ++n) {
      // Bit n is listed as the number n: attributes of 5 give [0,2].
      if ((runStyle_.attributes & (1u << n)) == 0) continue;
      if (!first) runHead_ += ',';
      first = false;
      runHead_ += std::to_string(n);
    }
    runHead_ += "],\"font\":" + std::to_string(runStyle_.font) +
                ",\"height\":" + std::to_string(runStyle_.height) + ",\"text\":\"";
  }
  out_.Put(runHead_);
}

void JsonWriter::CloseRun() {
  if (runOpen_) {
    text_.CopyHeldTo(runFrom_, out_);
    out_.Put("\"}");
  }
  runOpen_ = false;
  StyleChanged();
}

void JsonWriter::SpecialChar(uint32_t kind) {
  // Asked before Touch, which would release the waiting paragraph without its mark and open
  // another.
  if (state_.MarkOfLast(kind)) {
    markAfter_ = true;
    return;
  }
  Touch();
  CloseRun();
  Item();
  if (kind == VW_SPECIAL_TAB) {
    out_.Put("{\"kind\":\"tab\",\"cells\":");
    Number(state_.Tab());
    // The tab goes into the paragraph's text too, as a backslash and a t. CloseRun has already
    // copied the run before it, so no run repeats it.
    text_.Put("\\t");
  } else {
    out_.Put("{\"kind\":\"special\",\"code\":");
    Number(kind);
    text_.Put(SpecialText(kind));
    state_.Special(kind);
  }
  out_.Put('}');
}

void JsonWriter::Break(uint32_t kind, uint32_t) {
  if (kind == VW_BREAK_PARAGRAPH) {
    // A paragraph with no items is opened here, so that it appears with empty runs and text.
    Touch();
    EndParagraph(true);
  } else if (kind == VW_BREAK_DOCUMENT && state_.started) {
    EndParagraph(true);
  }
  if (out_.Failed()) StopDecoding();
}

void JsonWriter::EndParagraph(bool complete) {
  CloseRun();
  // The runs copy from text_, so it can be moved out only once the last is closed. The tail begins
  // with the quote that ends this string.
  out_.Put("],\"text\":\"");
  text_.MoveTo(out_);
  const Tail tail{state_.touchedRegion, complete, state_.hangingIndent, state_.property12};
  if (!tailFor_ || !(*tailFor_ == tail)) {
    tailFor_ = tail;
    tail_ = "\",\"region\":";
    tail_ += Bool(tail.region);
    tail_ += ",\"hanging_indent\":" + std::to_string(tail.hangingIndent) +
             ",\"property12\":" + std::to_string(tail.property12) + ",\"complete\":";
    tail_ += Bool(tail.complete);
  }
  out_.Put(tail_);
  if (state_.touchedRegion) {
    // Paragraphs count from 1, as --index and the libraries count them.
    if (!firstInRegion_) firstInRegion_ = state_.paragraphs + 1;
    lastInRegion_ = state_.paragraphs + 1;
  }
  // Comes after the uses of touchedRegion and the count, which until now excludes this paragraph;
  // hence the + 1 above.
  state_.End();
  ended_ = true;
  markAfter_ = false;
}

void JsonWriter::Release() {
  ended_ = false;
  out_.Put(markAfter_ ? std::string_view(",\"mark_after\":true}") : ",\"mark_after\":false}");
}

void JsonWriter::Finish(std::optional<uint64_t> endedEarlyAt) {
  // A paragraph still open had no break, so it is marked incomplete.
  if (state_.started) EndParagraph(false);
  if (ended_) Release();
  // A document without paragraphs still needs its opening members.
  if (!begun_) Begin();
  out_.Put("],\"region\":");
  if (state_.regionOffset) {
    out_.Put("{\"offset\":");
    Number(*state_.regionOffset);
    out_.Put(",\"paragraphs\":");
    if (firstInRegion_) {
      out_.Put('[');
      Number(*firstInRegion_);
      out_.Put(',');
      Number(*lastInRegion_);
      out_.Put(']');
    } else {
      // A region was set, but no paragraph that ended had touched it.
      out_.Put("null");
    }
    out_.Put('}');
  } else {
    out_.Put("null");
  }
  out_.Put(",\"complete\":");
  out_.Put(Bool(!endedEarlyAt));
  if (endedEarlyAt) {
    out_.Put(",\"ends_at\":");
    Number(*endedEarlyAt);
  }
  out_.Put("}\n");
}

}  // namespace vwconvert
