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
    default: return {};
  }
}

std::string_view Bool(bool b) {
  return b ? "true" : "false";
}

}  // namespace

JsonWriter::JsonWriter(const Codepage& codepage, PageInfo page, Output& out)
    : chars_(codepage, JsonEscape), page_(std::move(page)), out_(out) {}

void JsonWriter::Number(uint64_t n) {
  // Most of a paragraph's numbers are one digit.
  if (n < 10) {
    out_.Put(static_cast<char>('0' + n));
    return;
  }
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
  if (ended_) Release();
  if (!begun_) Begin();
  if (state_.paragraphs > 0) out_.Put(',');
  out_.Put("{\"resume\":");
  if (place_) {
    out_.Put("{\"offset\":");
    Number(place_->Offset());
    out_.Put(",\"record\":\"");
    char* at = out_.Reserve(vwengine::SaveRecord::kHexSize);
    out_.Advance(static_cast<size_t>(place_->HexTo(at) - at));
    out_.Put("\"}");
    place_.reset();
  } else {
    out_.Put("null");
  }
  out_.Put(",\"start_column\":");
  Number(state_.startColumn);
  out_.Put(",\"spacing\":");
  Number(state_.spacing);
  // Paragraphs in a row mostly share their stops: their text is kept.
  if (stopsFor_ != state_.stops) {
    stopsFor_ = state_.stops;
    stopsText_.clear();
    for (size_t i = 0; i < stopsFor_.size(); ++i) {
      if (i > 0) stopsText_ += ',';
      stopsText_ += std::to_string(stopsFor_[i]);
    }
  }
  out_.Put(",\"tab_stops\":[");
  out_.Put(stopsText_);
  out_.Put("],\"runs\":[");
  anyRun_ = false;
  runOpen_ = false;
  styleChanged_ = true;
}

void JsonWriter::Item() {
  if (anyRun_) out_.Put(',');
  anyRun_ = true;
}

void JsonWriter::CharSlowly(uint32_t byte) {
  if (styleChanged_) OpenRun();
  if (!text_.HasRoom(EscapedChars::kWidth)) {
    text_.CopyHeldTo(runFrom_, out_);
    text_.Overflow();
    runFrom_ = 0;
  }
  PutChar(byte);
}

void JsonWriter::OpenRun() {
  Touch();
  if (runOpen_ && state_.style == runStyle_) {
    styleChanged_ = false;
    return;
  }
  CloseRun();
  Item();
  runOpen_ = true;
  styleChanged_ = false;
  runStyle_ = state_.style;
  runFrom_ = text_.Held();
  // So do their runs' styles.
  if (!runHeadFor_ || !(*runHeadFor_ == runStyle_)) {
    runHeadFor_ = runStyle_;
    runHead_ = "{\"kind\":\"text\",\"attributes\":[";
    bool first = true;
    for (unsigned n = 0; n < 16; ++n) {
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
  styleChanged_ = true;
}

void JsonWriter::SpecialChar(uint32_t kind) {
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
    Touch();
    EndParagraph(true);
  } else if (kind == VW_BREAK_DOCUMENT && state_.started) {
    EndParagraph(true);
  }
  if (out_.Failed()) StopDecoding();
}

void JsonWriter::EndParagraph(bool complete) {
  CloseRun();
  out_.Put("],\"text\":\"");
  text_.MoveTo(out_);
  out_.Put("\",\"region\":");
  out_.Put(Bool(state_.touchedRegion));
  out_.Put(",\"hanging_indent\":");
  Number(state_.hangingIndent);
  out_.Put(",\"property12\":");
  Number(state_.property12);
  out_.Put(",\"complete\":");
  out_.Put(Bool(complete));
  if (state_.touchedRegion) {
    // Paragraphs count from 1, as --index and the libraries count them.
    if (!firstInRegion_) firstInRegion_ = state_.paragraphs + 1;
    lastInRegion_ = state_.paragraphs + 1;
  }
  state_.End();
  ended_ = true;
  markAfter_ = false;
}

void JsonWriter::Release() {
  ended_ = false;
  out_.Put(",\"mark_after\":");
  out_.Put(Bool(markAfter_));
  out_.Put('}');
}

void JsonWriter::Finish(std::optional<uint64_t> endedEarlyAt) {
  if (state_.started) EndParagraph(false);
  if (ended_) Release();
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
