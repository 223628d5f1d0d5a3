#include "host/engine/session.h"

#include <string.h>

namespace vwengine::detail {

namespace {

constexpr char kFormatName[] = "OfficeWriter";

// setjmp lives in a frame of its own in which no object has a destructor,
// so leaving the filter by longjmp skips nothing.
bool ReadChunk(const VwRtns& rtns, VwReader* reader, VwProc* proc, Session* session,
               int32_t* result) {
  if (setjmp(session->escape) != 0) {
    session->decoding = false;
    return false;
  }
  session->decoding = true;
  *result = rtns.streamRead(reader, proc);
  session->decoding = false;
  return true;
}

// No record where the filter can make none: at 2^32, the end of the text
// its 32-bit offsets can name.
std::optional<SaveRecord> Record(const VwRtns& rtns, VwReader* reader, VwProc* proc) {
  if (rtns.streamTell(reader, proc) != 0) return std::nullopt;
  SaveRecord record;
  rtns.getData(record.bytes.data(), proc);
  return record;
}

constexpr uint64_t kEndOfOffsets = uint64_t{1} << 32;

Outcome Early(uint64_t offset) {
  return {Outcome::End::kEarly, offset, "ends early at offset " + std::to_string(offset)};
}

Outcome Failed(std::string message) {
  return {Outcome::End::kFailed, 0, std::move(message)};
}

Outcome Stopped() {
  return {Outcome::End::kStopped, 0, "stopped: the output cannot be written"};
}

// A record handed back must name places inside this document: the text
// and the format line in force both lie past block 0's opening line (or
// the line is that one) and before the end, the line before the text.
// Only the sizes are known here; a record from another document of the
// right size is caught by what the filter finds there.
std::optional<std::string> Misfit(const SaveRecord& record, const Source& source) {
  const uint32_t at = record.Offset(), ruler = record.RulerOffset();
  std::string why;
  if (at < VW_TEXT_START) {
    why = "offset " + std::to_string(at) + " lies before the text";
  } else if (source.SizeKnown() && at >= source.Size()) {
    why = "offset " + std::to_string(at) + " lies past the end (" + std::to_string(source.Size()) +
          " bytes)";
  } else if (ruler > at) {
    why = "its format line at offset " + std::to_string(ruler) + " lies after its offset " +
          std::to_string(at);
  } else {
    return std::nullopt;
  }
  return "the record does not belong to this document: " + why;
}

}  // namespace

Stepper::Stepper(const Filter& filter, Source& source, const vwkit::RoutineTable& routines,
                 uint64_t sinkUser, Sink& sink, const DriveOptions& options)
    : rtns_(filter.Rtns()), source_(source), sink_(sink), options_(options) {
  session_.stopEveryBreak = options.stops == DriveOptions::Stops::kEveryBreak;
  // The sink can reach the session only while this lasts.
  Session::Attach(sink_, &session_);
  // The same source may be decoded more than once; each starts afresh.
  source_.Rewind();
  proc_ = rtns_.allocProc();
  if (proc_ == nullptr) {
    outcome_ = Failed("cannot allocate the filter's instance block");
    return;
  }
  rtns_.localUp(source_.Io(), &reader_, proc_);
  if (reader_ == nullptr) {
    outcome_ = Failed("the filter cannot create its reader");
    return;
  }
  vwkit::InstallRoutines(rtns_, proc_, routines, sinkUser,
                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&session_)));
}

Stepper::~Stepper() {
  if (reader_ != nullptr) {
    HostIO* io = nullptr;
    rtns_.localDown(reader_, &io);
  }
  if (proc_ != nullptr) rtns_.freeProc(proc_);
  Session::Attach(sink_, nullptr);
}

// An exception from the sink unwinds through the filter's frames, which
// the compiler gives unwind tables on every target even without exceptions
// of their own; the filter keeps nothing that unwinding would leak, as with
// its abort. Catching it here, once, costs the output routines nothing; a
// try in each of them costs the character routine a frame (measured: a
// quarter more instructions for text).
std::optional<Outcome> Stepper::Step() {
  try {
    if (!outcome_ && !opened_) {
      opened_ = true;
      outcome_ = Open();
      if (session_.gathered != 0 && !session_.stopped) Deliver();
    }
    if (!outcome_) outcome_ = Chunk();
  } catch (...) {
    session_.decoding = false;
    outcome_ = Failed("the output failed");
    throw;
  }
  return outcome_;
}

// From VwStreamOpen to the place of the text's first chunk.
std::optional<Outcome> Stepper::Open() {
  VwFileInfo info;
  memset(&info, 0, sizeof info);
  if (rtns_.streamOpen(reader_, nullptr, nullptr, &info, proc_) == VW_END_OF_FILE) {
    return Early(source_.Size());
  }
  if ((info.typeWord & 0xFF) != VW_FILE_TYPE ||
      strncmp(info.name, kFormatName, sizeof info.name) != 0) {
    return Failed("the filter does not take it for an OfficeWriter document");
  }
  rtns_.streamSection(nullptr, proc_);
  if (const std::optional<SaveRecord>& from = options_.from) {
    if (auto why = Misfit(*from, source_)) return Failed(std::move(*why));
    // A stream keeps what lies between the two places until the filter
    // has been back to both.
    source_.Keep(from->RulerOffset());
    rtns_.setData(from->bytes.data(), proc_);
    const int32_t sought = rtns_.streamSeek(reader_, proc_);
    source_.Keep(std::nullopt);
    if (sought == VW_END_OF_FILE) {
      return Failed("the record does not belong to this document: its format line at offset " +
                    std::to_string(from->RulerOffset()) + " lies past the end");
    }
  }
  // Each chunk's place is the one recorded after the chunk before.
  place_ = Record(rtns_, reader_, proc_);
  return std::nullopt;
}

std::optional<Outcome> Stepper::Chunk() {
  if (place_) sink_.Place(*place_);
  if (session_.stopped) return Stopped();
  session_.documentEnded = false;
  session_.sawBreak = false;
  int32_t result = 0;
  const bool read = ReadChunk(rtns_, reader_, proc_, &session_, &result);
  // A sink that does not take runs never has characters gathered.
  if (session_.gathered != 0 && !session_.stopped) Deliver();
  if (session_.stopped) return Stopped();
  if (!read || result == VW_END_OF_FILE) {
    // The file ended inside the text; the filter's own tell says where.
    const std::optional<SaveRecord> end = Record(rtns_, reader_, proc_);
    return Early(end ? end->Offset() : kEndOfOffsets);
  }
  if (session_.documentEnded) return Outcome{Outcome::End::kProperly, 0, {}};
  // Each chunk ends just after a paragraph break; one that neither broke
  // nor moved would repeat for ever.
  const std::optional<SaveRecord> after = Record(rtns_, reader_, proc_);
  if (!session_.sawBreak && place_ && after && after->Offset() == place_->Offset()) {
    return Failed("the filter stopped making progress at offset " +
                  std::to_string(place_->Offset()));
  }
  place_ = after;
  return std::nullopt;
}

// As the routines hand them over (Routines::Deliver), a character alone
// the way it came.
void Stepper::Deliver() {
  const uint32_t n = session_.gathered;
  session_.gathered = 0;
  if (n == 1) {
    sink_.Char(session_.gatheredBytes[0]);
  } else {
    sink_.Chars(session_.gatheredBytes, n);
  }
}

Outcome Drive(const Filter& filter, Source& source, const vwkit::RoutineTable& routines,
              uint64_t sinkUser, Sink& sink, const DriveOptions& options) {
  Stepper stepper(filter, source, routines, sinkUser, sink, options);
  for (;;) {
    if (std::optional<Outcome> outcome = stepper.Step()) return *std::move(outcome);
  }
}

}  // namespace vwengine::detail

namespace vwengine {

void Sink::StopDecoding() {
  if (session_ == nullptr) return;
  session_->stopped = true;
  if (session_->decoding) longjmp(session_->escape, 1);
}

}  // namespace vwengine
