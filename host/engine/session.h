// Drives one document through the filter, from the instance block to its
// release, and hands every output call to a sink.
//
//   auto source = vwengine::Source::Open(path, &error);
//   MyRenderer renderer;                       // final, derives from Sink
//   vwengine::Outcome outcome = vwengine::Convert(*filter, *source, renderer);
//
// By default the engine asks the filter to stop at every paragraph break it
// may stop at, and records the filter's place before each chunk
// (Sink::Place), so a renderer sees every place from which decoding can be
// resumed. A renderer that needs few places or none lets the filter run on
// (DriveOptions::stops) and is asked at each break (Sink::WantsPlace).
#ifndef VUDIR_HOST_ENGINE_SESSION_H
#define VUDIR_HOST_ENGINE_SESSION_H

#include <setjmp.h>
#include <stdint.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "host/engine/filter.h"
#include "host/engine/save_record.h"
#include "host/engine/sink.h"
#include "host/engine/source.h"
#include "host/kit/routines.h"

namespace vwengine {

struct Outcome {
  enum class End {
    kProperly,  // the filter sent the end of the document
    kEarly,     // the file ended first: what came before was delivered
    kFailed,    // nothing was decoded
    kStopped,   // the sink stopped it (Sink::StopDecoding)
  };
  End end = End::kFailed;
  uint64_t offset = 0;  // for kEarly: where the filter stopped reading (2^32 at most)
  std::string message;  // for kEarly and kFailed
};

struct DriveOptions {
  // Resume at this place instead of the start of the text.
  std::optional<SaveRecord> from;
  enum class Stops {
    kEveryBreak,  // a place before every paragraph the filter can stop at
    kWhenAsked,   // only where the sink's WantsPlace says so (and at the start)
  };
  Stops stops = Stops::kEveryBreak;
};

namespace detail {

// One document's engine-side state, reached from the routines through the
// second user value (the first is the sink).
struct Session {
  jmp_buf escape;
  bool documentEnded = false;
  bool sawBreak = false;
  bool stopEveryBreak = true;
  bool decoding = false;  // inside the filter's read, where `escape` is set
  bool stopped = false;   // the sink asked to stop
  // Characters gathered for a sink that takes runs (Sink::Chars), not yet
  // handed over: enough that a call's cost spreads over a few lines of
  // text, few enough to stay in the first level of cache.
  static constexpr uint32_t kGathered = 256;
  uint32_t gathered = 0;
  uint8_t gatheredBytes[kGathered];

  static void Attach(vwengine::Sink& sink, Session* session) { sink.session_ = session; }

  static Session& Of(uint64_t user) {
    return *reinterpret_cast<Session*>(static_cast<uintptr_t>(user));
  }
};

// Asks the filter to stop: every chunk then ends at a paragraph break, a
// place the engine can record.
constexpr int32_t kStopHere = VW_BREAK_STOP;

// A sink that takes its characters in runs (Sink::Chars).
template <class S>
concept TakesRuns = requires {
  requires S::kTakesRuns;
};

template <class S>
struct Routines {
  static S& Sink(uint64_t user) { return *reinterpret_cast<S*>(static_cast<uintptr_t>(user)); }

  // Hands the gathered characters over. The count is cleared first: the
  // sink may stop decoding or throw from inside, and nothing may be handed
  // over twice. A character alone (a table's cell, mostly) goes the way it
  // came, which costs less than a run's call.
  static void Deliver(S& sink, Session& session) {
    const uint32_t n = session.gathered;
    session.gathered = 0;
    if (n == 1) {
      sink.S::Char(session.gatheredBytes[0]);
    } else {
      sink.S::Chars(session.gatheredBytes, n);
    }
  }
  // The sink, once it has every character that came before this call.
  static S& Delivered(uint64_t u1, uint64_t u2) {
    S& sink = Sink(u1);
    if constexpr (TakesRuns<S>) {
      Session& session = Session::Of(u2);
      if (session.gathered != 0) Deliver(sink, session);
    }
    return sink;
  }

  // Called for nearly every byte: its common path starts a cache line, so
  // that it is fetched whole whatever code lies around it (measured: the
  // same instructions across two lines made the text view 8% slower). For
  // a sink that takes runs it is a store and a count.
  [[gnu::aligned(64)]] static int32_t Char(uint32_t ch, uint64_t u1, uint64_t u2) {
    if constexpr (TakesRuns<S>) {
      Session& session = Session::Of(u2);
      const uint32_t n = session.gathered;
      session.gatheredBytes[n] = static_cast<uint8_t>(ch);
      session.gathered = n + 1;
      if (n + 1 == Session::kGathered) [[unlikely]]
        Deliver(Sink(u1), session);
    } else {
      Sink(u1).S::Char(ch);
    }
    return 0;
  }
  static int32_t SpecialChar(uint32_t kind, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::SpecialChar(kind);
    return 0;
  }
  static int32_t CharHeight(uint32_t height, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::CharHeight(height);
    return 0;
  }
  static int32_t TabStop(const VwTabStop* stop, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::TabStop(*stop);
    return 0;
  }
  static int32_t Break(uint32_t kind, uint32_t extra, uint64_t u1, uint64_t u2) {
    S& sink = Delivered(u1, u2);
    Session& session = Session::Of(u2);
    session.sawBreak = true;
    if (kind == VW_BREAK_DOCUMENT) session.documentEnded = true;
    sink.S::Break(kind, extra);
    return session.stopEveryBreak || sink.S::WantsPlace() ? kStopHere : 0;
  }
  static int32_t Section(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::Section(a, b, c);
    return 0;
  }
  // The filter holds nothing that would leak, so leaving it by longjmp is
  // safe; nothing with a destructor lives between here and the setjmp.
  [[noreturn]] static int32_t Abort(uint32_t code, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::Abort(code);
    longjmp(Session::Of(u2).escape, 1);
  }
  static int32_t Font(uint32_t font, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::Font(font);
    return 0;
  }
  static int32_t Spacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b, uint64_t u1,
                         uint64_t u2) {
    Delivered(u1, u2).S::Spacing(kind, twips, a, b);
    return 0;
  }
  static int32_t RegionBegin(uint32_t tag, uint32_t offset, uint64_t extra, uint64_t u1,
                             uint64_t u2) {
    Delivered(u1, u2).S::RegionBegin(tag, offset, extra);
    return 0;
  }
  static int32_t RegionEnd(uint32_t tag, uint32_t all, uint64_t u1, uint64_t u2) {
    Delivered(u1, u2).S::RegionEnd(tag, all);
    return 0;
  }
  static int32_t Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3, uint64_t u1,
                          uint64_t u2) {
    Delivered(u1, u2).S::Property(code, v1, v2, v3);
    return 0;
  }

  static vwkit::RoutineTable Table() {
    return vwkit::MakeRoutineTable({.ch = &Char,
                                    .special = &SpecialChar,
                                    .height = &CharHeight,
                                    .tabStop = &TabStop,
                                    .brk = &Break,
                                    .section = &Section,
                                    .abort = &Abort,
                                    .font = &Font,
                                    .spacing = &Spacing,
                                    .regionBegin = &RegionBegin,
                                    .regionEnd = &RegionEnd,
                                    .property = &Property});
  }
};

// One document in the filter, decoded a chunk at a time: with
// Stops::kEveryBreak a chunk ends at each paragraph break the filter can
// stop at, so a caller can take a document paragraph by paragraph without
// a thread of its own. It stays put while it lives: the filter holds its
// session's address.
class Stepper {
 public:
  Stepper(const Filter& filter, Source& source, const vwkit::RoutineTable& routines,
          uint64_t sinkUser, Sink& sink, const DriveOptions& options);
  // Releases the filter's instance and reader.
  ~Stepper();
  Stepper(const Stepper&) = delete;
  Stepper& operator=(const Stepper&) = delete;

  // Decodes the next chunk into the sink: nullopt while the document goes
  // on, then how it ended (and the same again on every later call). What
  // the sink throws (running out of memory, mostly) comes out of here; the
  // document has then failed, and later calls say so.
  std::optional<Outcome> Step();

 private:
  std::optional<Outcome> Open();
  std::optional<Outcome> Chunk();
  // Hands the characters the filter sent last to a sink that takes runs,
  // before the caller sees the end of the call; only where some wait.
  [[gnu::noinline]] void Deliver();

  const VwRtns& rtns_;
  Source& source_;
  Sink& sink_;
  DriveOptions options_;
  Session session_;
  VwProc* proc_ = nullptr;
  VwReader* reader_ = nullptr;
  bool opened_ = false;
  std::optional<SaveRecord> place_;
  std::optional<Outcome> outcome_;
};

Outcome Drive(const Filter& filter, Source& source, const vwkit::RoutineTable& routines,
              uint64_t sinkUser, Sink& sink, const DriveOptions& options);

}  // namespace detail

// Starts decoding the document (or its tail, from options.from) into
// `sink`, to be taken on with Step(); both source and sink outlive it.
template <class S>
std::unique_ptr<detail::Stepper> Steps(const Filter& filter, Source& source, S& sink,
                                       const DriveOptions& options = {}) {
  static_assert(std::is_base_of_v<Sink, S>, "a renderer derives from vwengine::Sink");
  static_assert(std::is_final_v<S>, "a final renderer lets its routines call it directly");
  return std::make_unique<detail::Stepper>(
      filter, source, detail::Routines<S>::Table(),
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&sink)), sink, options);
}

// Decodes the whole document (or its tail, from options.from) into `sink`.
// The filter's instance and reader are released on every path, also when
// the sink throws, which comes out of here.
template <class S>
Outcome Convert(const Filter& filter, Source& source, S& sink, const DriveOptions& options = {}) {
  static_assert(std::is_base_of_v<Sink, S>, "a renderer derives from vwengine::Sink");
  static_assert(std::is_final_v<S>, "a final renderer lets its routines call it directly");
  return detail::Drive(filter, source, detail::Routines<S>::Table(),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&sink)), sink, options);
}

}  // namespace vwengine

#endif
