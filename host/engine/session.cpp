#include "host/engine/session.h"

#include <string.h>

namespace vwhost::detail {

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

// From VwStreamOpen to the end of the text; the caller owns the instance
// and the reader.
Outcome Decode(const VwRtns& rtns, Source& source, VwReader* reader, VwProc* proc, Session* session,
               Sink& sink, const DriveOptions& options) {
  VwFileInfo info;
  memset(&info, 0, sizeof info);
  if (rtns.streamOpen(reader, nullptr, nullptr, &info, proc) == VW_END_OF_FILE) {
    return Early(source.Size());
  }
  if ((info.typeWord & 0xFF) != VW_FILE_TYPE ||
      strncmp(info.name, kFormatName, sizeof info.name) != 0) {
    return Failed("the filter does not take it for an OfficeWriter document");
  }
  rtns.streamSection(nullptr, proc);
  if (options.from) {
    if (auto why = Misfit(*options.from, source)) return Failed(std::move(*why));
    // A stream keeps what lies between the two places until the filter
    // has been back to both.
    source.Keep(options.from->RulerOffset());
    rtns.setData(options.from->bytes.data(), proc);
    const int32_t sought = rtns.streamSeek(reader, proc);
    source.Keep(std::nullopt);
    if (sought == VW_END_OF_FILE) {
      return Failed("the record does not belong to this document: its format line at offset " +
                    std::to_string(options.from->RulerOffset()) + " lies past the end");
    }
  }

  // Each chunk's place is the one recorded after the chunk before.
  std::optional<SaveRecord> place = Record(rtns, reader, proc);
  for (;;) {
    if (place) sink.Place(*place);
    if (session->stopped) return Stopped();
    session->documentEnded = false;
    session->sawBreak = false;
    int32_t result = 0;
    const bool read = ReadChunk(rtns, reader, proc, session, &result);
    if (session->stopped) return Stopped();
    if (!read || result == VW_END_OF_FILE) {
      // The file ended inside the text; the filter's own tell says where.
      const std::optional<SaveRecord> end = Record(rtns, reader, proc);
      return Early(end ? end->Offset() : kEndOfOffsets);
    }
    if (session->documentEnded) return {Outcome::End::kProperly, 0, {}};
    // Each chunk ends just after a paragraph break; one that neither broke
    // nor moved would repeat for ever.
    const std::optional<SaveRecord> after = Record(rtns, reader, proc);
    if (!session->sawBreak && place && after && after->Offset() == place->Offset()) {
      return Failed("the filter stopped making progress at offset " +
                    std::to_string(place->Offset()));
    }
    place = after;
  }
}

}  // namespace

Outcome Drive(const Filter& filter, Source& source, const vwkit::RoutineTable& routines,
              uint64_t sinkUser, Sink& sink, const DriveOptions& options) {
  const VwRtns& rtns = filter.Rtns();
  Session session;
  session.stopEveryBreak = options.stops == DriveOptions::Stops::kEveryBreak;
  // The sink can reach the session only while this call lasts.
  struct Attachment {
    Sink& sink;
    explicit Attachment(Sink& s, Session* session) : sink(s) { Session::Attach(sink, session); }
    ~Attachment() { Session::Attach(sink, nullptr); }
  } attachment(sink, &session);
  // The same source may be decoded more than once; each starts afresh.
  source.Rewind();

  VwProc* proc = rtns.allocProc();
  if (proc == nullptr) return Failed("cannot allocate the filter's instance block");
  VwReader* reader = nullptr;
  rtns.localUp(source.Io(), &reader, proc);
  if (reader == nullptr) {
    rtns.freeProc(proc);
    return Failed("the filter cannot create its reader");
  }
  vwkit::InstallRoutines(rtns, proc, routines, sinkUser,
                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&session)));

  Outcome outcome = Decode(rtns, source, reader, proc, &session, sink, options);

  HostIO* io = nullptr;
  rtns.localDown(reader, &io);
  rtns.freeProc(proc);
  return outcome;
}

}  // namespace vwhost::detail

namespace vwhost {

void Sink::StopDecoding() {
  if (session_ == nullptr) return;
  session_->stopped = true;
  if (session_->decoding) longjmp(session_->escape, 1);
}

}  // namespace vwhost
