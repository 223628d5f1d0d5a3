// A document taken paragraph by paragraph: the engine decodes a chunk at a
// time (each ends at a paragraph break the filter can stop at), and the
// collector turns the chunk's calls into whole paragraphs, as the JSON
// view reads them. Only the chunk in progress is held: one paragraph, or
// the marked region, inside which the filter does not stop.
#include <algorithm>
#include <deque>
#include <new>

#include "host/api/handles.h"
#include "host/api/records.h"
#include "host/convert/detect.h"
#include "host/convert/writers/styled_writer.h"
#include "host/engine/session.h"

namespace {

struct Paragraph {
  vwhost_paragraph view{};
  // The text's `size` bytes, NUL-terminated once the paragraph has
  // ended, at the front of room that a paragraph as long before it left:
  // never cleared, only written before it is read.
  std::vector<char> chars;
  size_t size = 0;
  std::vector<vwhost_run> runs;
  std::vector<uint32_t> stops;

  // The view points into the buffers, which stay put once it is made.
  const vwhost_paragraph* View() {
    view.text = chars.data();
    view.text_size = size;
    view.runs = runs.data();
    view.run_count = runs.size();
    view.tab_stops = stops.data();
    view.tab_stop_count = stops.size();
    return &view;
  }
};

class Collector final : public vwconvert::StyledWriter {
 public:
  explicit Collector(const vwconvert::Codepage& codepage) : codepage_(codepage) {}

  void Char(uint32_t byte) override {
    // Most characters go on the run already open, in room the text has
    // for any character: written in place, with nothing that can
    // allocate. The room ends at the text's maximum, and where the text
    // cannot take a character as it is (no paragraph begun, none past the
    // maximum), it is none.
    if (!styleChanged_ && end_ - at_ >= 4) [[likely]] {
      state_.Char();
      at_ += codepage_.Put(at_, static_cast<uint8_t>(byte));
      return;
    }
    Safely([&] {
      Touch();
      state_.Char();
      if (styleChanged_) OpenRun();
      Add(codepage_.Utf8(static_cast<uint8_t>(byte)));
    });
  }
  void SpecialChar(uint32_t kind) override {
    if (state_.MarkOfLast(kind)) return;
    Safely([&] {
      Touch();
      vwhost_run run = Run(kind == VW_SPECIAL_TAB ? VWHOST_RUN_TAB : VWHOST_RUN_SPECIAL);
      if (kind == VW_SPECIAL_TAB) {
        run.cells = state_.Tab();
        Push(run, "\t");
      } else {
        run.code = kind;
        Push(run, vwconvert::SpecialText(kind));
        state_.Special(kind);
      }
      styleChanged_ = true;
    });
  }
  void Break(uint32_t kind, uint32_t) override {
    Safely([&] {
      if (kind == VW_BREAK_PARAGRAPH) {
        Touch();
        End(true);
      } else if (kind == VW_BREAK_DOCUMENT && state_.started) {
        End(true);
      }
    });
  }
  void TabStop(const VwTabStop& stop) override {
    Safely([&] { StyledWriter::TabStop(stop); });
  }
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override {
    Safely([&] { StyledWriter::Property(code, v1, v2, v3); });
  }
  void Place(const vwengine::SaveRecord& record) override {
    StyledWriter::Place(record);
    place_ = record;
  }
  // The paragraph the file's end cut off.
  void Finish() {
    if (state_.started) End(false);
  }

  // A paragraph the caller is done with, whose memory the next one takes
  // on, so that a paragraph costs no allocation once one as long has
  // come.
  void Recycle(Paragraph&& done) { spare_ = std::move(done); }

  std::deque<Paragraph> ready;
  bool outOfMemory = false;

 private:
  // The filter is built without exceptions: none may pass through it. The
  // engine's own way out stops decoding instead, outside the handler.
  template <class Body>
  void Safely(Body&& body) {
    bool failed = false;
    try {
      body();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    if (failed) {
      outOfMemory = true;
      StopDecoding();
    }
  }

  void Touch() {
    if (!state_.Touch()) return;
    current_ = std::move(spare_);
    current_.view = {};
    current_.size = 0;
    current_.runs.clear();
    at_ = current_.chars.data();
    Reserve(1);  // its NUL, even when it has no text
    vwhost_paragraph& p = current_.view;
    p.number = state_.paragraphs + 1;  // counted from 1, as the index counts
    if (place_) {
      p.has_resume = 1;
      p.resume_offset = place_->Offset();
      *place_->HexTo(p.resume_record) = '\0';
      place_.reset();
    }
    p.start_column = state_.startColumn;
    p.spacing = state_.spacing;
    current_.stops = state_.stops;
    styleChanged_ = true;
  }
  vwhost_run Run(vwhost_run_kind kind) const {
    vwhost_run run{};
    run.kind = kind;
    run.attributes = state_.style.attributes;
    run.font = state_.style.font;
    run.height = state_.style.height;
    run.text_offset = Size();
    return run;
  }
  void OpenRun() {
    styleChanged_ = false;
    const std::vector<vwhost_run>& runs = current_.runs;
    if (!runs.empty() && runs.back().kind == VWHOST_RUN_TEXT &&
        runs.back().attributes == state_.style.attributes &&
        runs.back().font == state_.style.font && runs.back().height == state_.style.height) {
      return;
    }
    Push(Run(VWHOST_RUN_TEXT), {});
  }
  // A run with its first text; past the maxima the rest of the paragraph
  // is left out.
  void Push(const vwhost_run& run, std::string_view text) {
    if (current_.view.truncated || current_.runs.size() >= VWHOST_PARAGRAPH_RUNS_MAX) {
      Truncate();
      return;
    }
    current_.runs.push_back(run);
    Add(text);
  }
  void Add(std::string_view text) {
    if (current_.view.truncated) return;
    if (Size() + text.size() > VWHOST_PARAGRAPH_TEXT_MAX) {
      Truncate();
      return;
    }
    Reserve(Size() + text.size() + 1);
    std::copy(text.begin(), text.end(), at_);
    at_ += text.size();
  }
  size_t Size() const { return static_cast<size_t>(at_ - current_.chars.data()); }
  // Room for `size` bytes of text and its NUL, and the room the fast way
  // writes in set again: all of it but the NUL's, up to the maximum.
  void Reserve(size_t size) {
    std::vector<char>& chars = current_.chars;
    const size_t used = Size();
    if (size > chars.size()) chars.resize(std::max({size, chars.size() * 2, size_t{256}}));
    at_ = chars.data() + used;
    end_ = chars.data() + std::min(chars.size() - 1, size_t{VWHOST_PARAGRAPH_TEXT_MAX});
  }
  void Truncate() {
    current_.view.truncated = 1;
    end_ = at_;
  }
  void End(bool complete) {
    Paragraph& ended = current_;
    vwhost_paragraph& p = ended.view;
    p.in_region = state_.touchedRegion;
    p.hanging_indent = state_.hangingIndent;
    p.property12 = state_.property12;
    p.complete = complete;
    // The runs are the text, one after another: each ends where the next
    // starts, the last with the text.
    ended.size = Size();
    ended.chars[ended.size] = '\0';
    for (size_t i = 0; i < ended.runs.size(); ++i) {
      const size_t next = i + 1 < ended.runs.size() ? ended.runs[i + 1].text_offset : ended.size;
      ended.runs[i].text_size = next - ended.runs[i].text_offset;
    }
    state_.End();
    ready.push_back(std::move(ended));
    at_ = end_ = nullptr;
  }

  const vwconvert::Codepage& codepage_;
  std::optional<vwengine::SaveRecord> place_;
  Paragraph current_;
  Paragraph spare_;
  // Where the next byte of the text goes, and the end of the room that
  // characters may be written in four bytes at a time.
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// What an open document holds. Its shares of the filter and the input
// keep them while it lives, whenever their handles are closed; they go
// after the stepper, which reads them.
struct Reading {
  Reading(std::shared_ptr<vwengine::Filter> f, std::shared_ptr<vwapi::Input> in,
          const vwconvert::Codepage& codepage)
      : filter(std::move(f)), input(std::move(in)), collector(codepage) {}

  std::shared_ptr<vwengine::Filter> filter;
  std::shared_ptr<vwapi::Input> input;
  Collector collector;
  std::unique_ptr<vwengine::detail::Stepper> stepper;
  Paragraph handed;  // the paragraph the caller holds
  vwhost_result end = VWHOST_RESULT_INIT;
  bool ended = false;
};

void Ended(Reading& reading, const vwengine::Outcome& outcome) {
  using End = vwengine::Outcome::End;
  reading.ended = true;
  reading.collector.Finish();
  const std::string where = reading.input->name + ": ";
  if (outcome.end == End::kStopped) {
    // Only running out of memory stops a collector.
    vwapi::Report(&reading.end, VWHOST_NO_MEMORY, where + "out of memory");
  } else if (outcome.end == End::kProperly) {
    vwapi::Ok(&reading.end);
  } else {
    // The offset says where the file ended, for an early end alone.
    vwapi::Report(&reading.end, vwapi::StatusOf(vwconvert::EndingOf(outcome)),
                  where + outcome.message, outcome.end == End::kEarly ? outcome.offset : 0);
  }
}

// Decodes until a paragraph is ready or the document has ended. A
// source another call is reading refuses, its status returned.
std::optional<vwhost_status> Decode(Reading& reading, vwhost_result* result) {
  std::deque<Paragraph>& ready = reading.collector.ready;
  if (!ready.empty() || reading.ended) return std::nullopt;
  const vwapi::Claim reads(reading.input->busy);
  if (!reads.Held()) return vwapi::BadArgument(result, vwapi::InUse(*reading.input));
  while (ready.empty() && !reading.ended) {
    if (std::optional<vwengine::Outcome> outcome = reading.stepper->Step())
      Ended(reading, *outcome);
  }
  return std::nullopt;
}

// How the document ended, for every call after its last paragraph.
vwhost_status Ending(const Reading& reading, vwhost_result* result) {
  return vwapi::Report(result, reading.end.status, reading.end.message, reading.end.offset);
}

// Copies `p` into the caller's room after the paragraphs it holds;
// false, with nothing copied, when it does not fit.
bool PlaceInto(const Paragraph& p, vwhost_paragraphs& room) {
  const size_t text = p.size + 1;
  if (room.paragraph_count == room.paragraph_room ||
      room.run_room - room.run_count < p.runs.size() || room.text_room - room.text_size < text ||
      room.tab_stop_room - room.tab_stop_count < p.stops.size()) {
    return false;
  }
  vwhost_paragraph& out = room.paragraphs[room.paragraph_count++];
  out = p.view;
  char* chars = room.text + room.text_size;
  std::copy_n(p.chars.data(), text, chars);
  out.text = chars;
  out.text_size = p.size;
  vwhost_run* runs = room.runs + room.run_count;
  std::copy_n(p.runs.data(), p.runs.size(), runs);
  out.runs = runs;
  out.run_count = p.runs.size();
  uint32_t* stops = room.tab_stops + room.tab_stop_count;
  std::copy_n(p.stops.data(), p.stops.size(), stops);
  out.tab_stops = stops;
  out.tab_stop_count = p.stops.size();
  room.text_size += text;
  room.run_count += p.runs.size();
  room.tab_stop_count += p.stops.size();
  return true;
}

}  // namespace

struct vwhost_document final : vwapi::Handle {
  explicit vwhost_document(std::unique_ptr<Reading> r)
      : Handle(Kind::kDocument), reading(std::move(r)) {}
  std::unique_ptr<Reading> reading;  // null once closed
  std::atomic<bool> busy = false;    // a call is stepping it
  void Release() noexcept override { reading.reset(); }
};

namespace {

// Runs `body` on the document's reading while this call holds it, as
// one thread at a time may.
template <class Body>
vwhost_status Stepping(vwhost_document* document, vwhost_result* result, Body&& body) {
  using Kind = vwapi::Handle::Kind;
  if (!vwapi::IsOpen(document, Kind::kDocument))
    return vwapi::BadArgument(result, vwapi::Unusable(document, Kind::kDocument));
  const vwapi::Claim claim(document->busy);
  if (!claim.Held()) {
    return vwapi::BadArgument(result,
                              "the document is in use by another call (one thread at a time)");
  }
  return body(*document->reading);
}

}  // namespace

extern "C" {

vwhost_document* vwhost_document_open(vwhost_filter* filter, vwhost_source* source,
                                      const vwhost_options* options, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_document>(result, [&]() -> vwhost_document* {
    const vwapi::Borrowed used = vwapi::Borrow(filter, source, options);
    if (!used.refused.empty()) {
      vwapi::BadArgument(result, used.refused);
      return nullptr;
    }
    vwapi::Input& input = *used.input;
    const vwapi::Claim claim(input.busy);
    if (!claim.Held()) {
      vwapi::BadArgument(result, vwapi::InUse(input));
      return nullptr;
    }
    if (input.readOn && input.source->IsStream()) {
      vwapi::BadArgument(result, input.name + ": a stream is read once");
      return nullptr;
    }
    const vwrequest::ConversionRequest& request = *used.request;
    // As a conversion does: a resumed decode starts inside the text.
    if (!request.force && !request.from &&
        !vwconvert::LooksLikeDocument(vwconvert::TakeSample(*input.source))) {
      vwapi::Report(result, VWHOST_NOT_A_DOCUMENT,
                    input.name + ": is not an OfficeWriter document");
      return nullptr;
    }
    input.readOn = true;
    auto reading = std::make_unique<Reading>(used.filter, used.input, *request.codepage);
    vwengine::DriveOptions drive;
    drive.from = request.from;
    reading->stepper = vwengine::Steps(*reading->filter, *input.source, reading->collector, drive);
    return new vwhost_document(std::move(reading));
  });
}

const vwhost_paragraph* vwhost_document_next(vwhost_document* document, vwhost_result* result) {
  const vwhost_paragraph* next = nullptr;
  vwapi::Guarded(result, [&] {
    return Stepping(document, result, [&](Reading& reading) {
      if (std::optional<vwhost_status> refused = Decode(reading, result)) return *refused;
      std::deque<Paragraph>& ready = reading.collector.ready;
      if (ready.empty()) return Ending(reading, result);
      reading.collector.Recycle(std::move(reading.handed));
      reading.handed = std::move(ready.front());
      ready.pop_front();
      next = reading.handed.View();
      return vwapi::Ok(result);
    });
  });
  return next;
}

vwhost_status vwhost_document_read(vwhost_document* document, vwhost_paragraphs* into,
                                   vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (into == nullptr) return vwapi::BadArgument(result, "no room for paragraphs (NULL)");
    if (vwapi::SizeOf(into) < vwapi::kParagraphsFirstSize)
      return vwapi::BadArgument(result, "the paragraphs' struct_size is below this version's");
    vwhost_paragraphs room = vwapi::CopyIn<vwhost_paragraphs>(into);
    if ((room.paragraphs == nullptr && room.paragraph_room) ||
        (room.runs == nullptr && room.run_room) || (room.text == nullptr && room.text_room) ||
        (room.tab_stops == nullptr && room.tab_stop_room)) {
      return vwapi::BadArgument(result, "a buffer for paragraphs is NULL but has room");
    }
    room.paragraph_count = room.run_count = room.text_size = room.tab_stop_count = 0;
    room.runs_needed = room.text_needed = room.tab_stops_needed = 0;
    const vwhost_status status = Stepping(document, result, [&](Reading& reading) {
      std::deque<Paragraph>& ready = reading.collector.ready;
      while (room.paragraph_count < room.paragraph_room) {
        if (std::optional<vwhost_status> refused = Decode(reading, result)) {
          // What was placed is the caller's; the refusal comes next time.
          if (room.paragraph_count > 0) return vwapi::Ok(result);
          return *refused;
        }
        if (ready.empty() || !PlaceInto(ready.front(), room)) break;
        reading.collector.Recycle(std::move(ready.front()));
        ready.pop_front();
      }
      if (room.paragraph_count > 0) return vwapi::Ok(result);
      if (ready.empty()) return Ending(reading, result);
      const Paragraph& next = ready.front();
      room.runs_needed = next.runs.size();
      room.text_needed = next.size + 1;
      room.tab_stops_needed = next.stops.size();
      return vwapi::BadArgument(
          result, "paragraph " + std::to_string(next.view.number) +
                      " needs room for 1 paragraph, " + std::to_string(room.runs_needed) +
                      " runs, " + std::to_string(room.text_needed) + " bytes of text and " +
                      std::to_string(room.tab_stops_needed) + " tab stops");
    });
    vwapi::CopyOut(room, into, vwapi::kParagraphsFirstSize);
    return status;
  });
}

void vwhost_document_close(vwhost_document* document) {
  vwapi::Retire(document, vwapi::Handle::Kind::kDocument);
}

}  // extern "C"
