// The text decoder: one chunk of the document per call, from the reader's
// place up to a paragraph end at which the host asks to stop, or to the end
// of the text.
#include "decode/format_line.h"
#include "frame/output.h"

namespace {

namespace byte {
constexpr int kLiteral = 0x01, kProp12 = 0x04, kTab = 0x10, kParagraph = 0x11, kHangTab = 0x1A,
              kNextStop = 0x1E, kSpace = 0x20, kHangParagraph = 0x7F, kFont = 0x9F,
              kFormatLine = 0xB3, kHangParagraphSpecial = 0xC1, kBlockEnd = 0xDE, kSpecial = 0xF0,
              kSkip00 = 0x00, kSkipFA = 0xFA;
}

// The four attribute toggles: the byte, the flag of attrs it owns and the
// host's attribute number, in the order the prologue announces them.
struct AttributeToggle {
  int byte;
  int16_t flag;
  uint32_t attribute;
};
constexpr AttributeToggle kToggles[] = {
    {0x13, VW_ATTR_FLAG_2, VW_ATTR_2},
    {0xFE, VW_ATTR_FLAG_4, VW_ATTR_4},
    {0x18, VW_ATTR_FLAG_11, VW_ATTR_11},
    {0x19, VW_ATTR_FLAG_10, VW_ATTR_10},
};

constexpr uint32_t kBlockSize = VW_BLOCK_SIZE;
constexpr uint32_t kLastBlockBeforeText =
    2;  // blocks 1 and 2 end in a jump, block 3+ ends the text
constexpr int16_t kMaxTabIndex = INT16_MAX;
constexpr uint16_t kFontBase = 0x31;  // "1" selects font 0

enum class Step { kGoOn, kReturn };

// Decodes one chunk. Everything that outlives the call stays in the
// document state; the line's working values live here and start at 0.
class TextDecoder {
 public:
  TextDecoder(VwReader* reader, VwProc* proc)
      : reader_(reader), proc_(proc), state_(proc->docState), out_(proc) {}

  int32_t Run() {
    Prologue();
    for (;;) {
      SendText();
      // The byte after the text, or the first of a refilled buffer.
      const int c = VwReaderGetByte(reader_);
      if (IsText(c)) {
        ++column_;
        out_.Char(static_cast<uint32_t>(c));
        continue;
      }
      if (Control(c) == Step::kReturn) return result_;
    }
  }

 private:
  // Printable characters and spaces: each goes to the character routine
  // as it is, and adds one to the column. The printable range comes first.
  static bool IsText(int c) {
    return static_cast<unsigned>(c - 0x21) <= 0x7Eu - 0x21u || c == byte::kSpace;
  }

  // Sends the text that follows in the buffer, up to the first byte that is
  // not text (left untaken) or the end of the buffer. Text is nearly all of
  // a document, and this loop is the decoder's cost above the host's: the
  // buffer position, the routine and the user values live in registers for
  // the whole run, and the column is brought up to date once at its end.
  // The reader's fields catch up before anything else can look at them;
  // the character routine is the host's and has no business with the
  // reader in the middle of a call.
  void SendText() {
    uint8_t* p = reader_->ptr;
    uint8_t* const end = VwReaderBufferEnd(reader_);
    const uint8_t* const start = p;
    const vw::Output::CharSink chars = out_.Chars();
    while (p != end) {
      const int c = *p;
      if (!IsText(c)) break;
      ++p;
      chars(static_cast<uint32_t>(c));
    }
    VwReaderTakeUpTo(reader_, p, end);
    column_ = static_cast<uint16_t>(column_ + (p - start));
  }

  // Announces the state in force, so that a host arriving here from a stop
  // or a saved record sees the same state as one that read straight on.
  void Prologue() {
    column_ = state_.indent;
    // The column has been taken: a hanging indent left by a stop at 0x7F or
    // 0xC1 serves the first line only, as it does without the stop.
    state_.indent = 0;
    for (const AttributeToggle& t : kToggles)
      out_.Attribute(t.attribute, (state_.attrs & t.flag) != 0);
    out_.Spacing(state_.spacing);
    out_.Property(VW_PROP_INDENT, 0);
    out_.Property(VW_PROP_PARAGRAPH, VW_PARAGRAPH_PLAIN);
    VwEmitTabStops(proc_);
    out_.CharHeight(state_.height);
    out_.Font(state_.font);
  }

  Step Control(int c) {
    switch (c) {
      case byte::kSpecial:
        ++column_;
        out_.SpecialChar(VW_SPECIAL_CHAR);
        return Step::kGoOn;
      case byte::kLiteral: {
        ++column_;
        const int next = VwReaderGetByte(reader_);
        if (next < 0) return EndOfFile();
        out_.Char(static_cast<uint32_t>(next));
        return Step::kGoOn;
      }
      case byte::kFont: {
        const int next = VwReaderGetByte(reader_);
        if (next < 0) return EndOfFile();
        state_.font = static_cast<uint16_t>(next - kFontBase);
        out_.Font(state_.font);
        return Step::kGoOn;
      }
      case byte::kTab: Tab(); return Step::kGoOn;
      case byte::kHangTab: HangTab(); return Step::kGoOn;
      case byte::kNextStop:
        if (tabIndex_ < kMaxTabIndex) ++tabIndex_;
        out_.SpecialChar(VW_SPECIAL_TAB);
        ++column_;
        return Step::kGoOn;
      case byte::kProp12:
        out_.Property(VW_PROP_PARAGRAPH, VW_PARAGRAPH_AFTER_04);
        prop12Pending_ = true;
        return Step::kGoOn;
      case kToggles[0].byte: Toggle(kToggles[0]); return Step::kGoOn;
      case kToggles[1].byte: Toggle(kToggles[1]); return Step::kGoOn;
      case kToggles[2].byte: Toggle(kToggles[2]); return Step::kGoOn;
      case kToggles[3].byte: Toggle(kToggles[3]); return Step::kGoOn;
      case byte::kParagraph: return ParagraphEnd();
      case byte::kHangParagraph: return HangParagraphEnd(false);
      case byte::kHangParagraphSpecial: return HangParagraphEnd(true);
      case byte::kFormatLine:
        state_.rulerPos = VwReaderTell(reader_);
        VwParseFormatLine(reader_, 1, proc_);
        VwEmitTabStops(proc_);
        return Step::kGoOn;
      case byte::kBlockEnd: return BlockEnd();
      case byte::kSkip00:
      case byte::kSkipFA: SkipRun(c); return Step::kGoOn;
      case -1: return EndOfFile();
      default: return Step::kGoOn;  // a byte without meaning
    }
  }

  // The first stop from tabIndex on that lies beyond the column; a stop
  // at the column itself is passed, so a tab at a stop goes to the next.
  // Returns -1 when there is none. Only the first tabCount entries are read.
  int FindStop() {
    const uint8_t column8 = static_cast<uint8_t>(column_);
    int j = tabIndex_;
    const int count = state_.tabCount;
    while (j < count && state_.tabs[j] <= column8) ++j;
    tabIndex_ = static_cast<int16_t>(j < kMaxTabIndex ? j + 1 : kMaxTabIndex);
    return j < count ? state_.tabs[j] : -1;
  }

  void Tab() {
    const int stop = FindStop();
    out_.SpecialChar(VW_SPECIAL_TAB);
    if (stop >= 0 && static_cast<int16_t>(stop - (column_ + 1)) > 0) {
      column_ = static_cast<uint16_t>(stop + 1);
    } else {
      column_ += 2;
    }
  }

  void HangTab() {
    const int stop = FindStop();
    if (stop >= 0 && static_cast<int16_t>(stop - column_) > 0) {
      column_ = static_cast<uint16_t>(stop + 1);
    } else {
      column_ += 1;
    }
    hangColumn_ = static_cast<int16_t>(column_);
  }

  void Toggle(const AttributeToggle& t) {
    const bool on = (state_.attrs & t.flag) == 0;
    state_.attrs = static_cast<int16_t>(state_.attrs ^ t.flag);
    out_.Attribute(t.attribute, on);
  }

  bool StopRequested(bool hostAsked) const { return hostAsked && state_.inRegion == 0; }

  // 0x11: the line's hanging indent holds for this paragraph alone.
  Step ParagraphEnd() {
    if (hangColumn_ > 0) out_.Property(VW_PROP_INDENT, Twips(hangColumn_));
    if (StopRequested(out_.ParagraphBreak())) return Stop();
    column_ = state_.indent;
    ClearHangingIndent();
    EndPendingProp12();
    tabIndex_ = 0;
    return Step::kGoOn;
  }

  // 0x7F and 0xC1: the next line starts at the hanging indent. indent takes
  // it before the break, so a stop there leaves it in the save record.
  Step HangParagraphEnd(bool special) {
    if (hangColumn_ > 0) {
      out_.Property(VW_PROP_INDENT, Twips(hangColumn_));
      state_.indent = static_cast<uint16_t>(hangColumn_);
    }
    if (StopRequested(out_.ParagraphBreak())) {
      // The next call begins after this byte: its special character would
      // be lost if it were not sent now.
      if (special) out_.SpecialChar(VW_SPECIAL_AFTER_BREAK);
      return Stop();
    }
    column_ = state_.indent;
    if (special) out_.SpecialChar(VW_SPECIAL_AFTER_BREAK);
    ClearHangingIndent();
    // Property 12 ends with its line whichever byte ends it.
    EndPendingProp12();
    tabIndex_ = 0;
    return Step::kGoOn;
  }

  void ClearHangingIndent() {
    if (hangColumn_ <= 0) return;
    state_.indent = 0;
    out_.Property(VW_PROP_INDENT, 0);
    hangColumn_ = 0;
  }

  void EndPendingProp12() {
    if (!prop12Pending_) return;
    out_.Property(VW_PROP_PARAGRAPH, VW_PARAGRAPH_PLAIN);
    prop12Pending_ = false;
  }

  // 0xDE ends a block's text. The block number comes from the offset after
  // the byte without the 32-bit wrap: a 0xDE at the very end of the
  // addressable file (offset 2^32 after it) would otherwise count as one
  // in block 0 and send decoding back to the start, forever.
  Step BlockEnd() {
    const uint64_t after = VwReaderOffset(reader_);
    const uint64_t block = after / kBlockSize;
    if (block > kLastBlockBeforeText) {
      out_.DocumentEnd();
      return Stop();
    }
    if (block == 0) {
      state_.inRegion = 1;
      out_.RegionBegin(static_cast<uint32_t>(after));
    } else if (block == 1) {
      if (state_.inRegion != 0) out_.RegionEnd();
      state_.inRegion = 1;
      out_.RegionBegin(static_cast<uint32_t>(after));
    } else if (state_.inRegion != 0) {
      state_.inRegion = 0;
      out_.RegionEnd();
    }
    VwReaderSeek(reader_, static_cast<int32_t>((block + 1) * kBlockSize));
    return Step::kGoOn;
  }

  // Compares the bytes in place and takes the run at once; only where the
  // buffer runs out does a take refill it. The byte after the run is left
  // untaken, just as a take and a push-back would leave it.
  void SkipRun(int run) {
    for (;;) {
      uint8_t* p = reader_->ptr;
      uint8_t* const end = VwReaderBufferEnd(reader_);
      while (p != end && *p == run) ++p;
      VwReaderTakeUpTo(reader_, p, end);
      if (p != end) return;
      const int c = VwReaderGetByte(reader_);
      if (c == run) continue;
      if (c >= 0) VwReaderUngetByte(reader_);
      return;
    }
  }

  // The installed abort routine should not return; if it does, the call
  // ends here rather than asking a dry reader again and again.
  Step EndOfFile() {
    state_.column = column_;
    out_.Abort();
    result_ = VW_END_OF_FILE;
    return Step::kReturn;
  }

  Step Stop() {
    state_.column = column_;
    result_ = 0;
    return Step::kReturn;
  }

  static uint32_t Twips(int16_t column) {
    return static_cast<uint32_t>(column) * VW_TWIPS_PER_COLUMN;
  }

  VwReader* const reader_;
  VwProc* const proc_;
  VwDocState& state_;
  const vw::Output out_;
  uint16_t column_ = 0;
  int16_t tabIndex_ = 0;
  int16_t hangColumn_ = 0;
  bool prop12Pending_ = false;
  int32_t result_ = 0;
};

}  // namespace

extern "C" int32_t VwStreamRead(VwReader* reader, VwProc* proc) {
  if (reader == nullptr) return VW_END_OF_FILE;
  return TextDecoder(reader, proc).Run();
}
