#include "host/engine/session.h"

#include <string.h>

namespace vwhost::detail {

namespace {

constexpr char kFormatName[] = "OfficeWriter";

// setjmp lives in a frame of its own in which no object has a destructor,
// so leaving the filter by longjmp skips nothing.
bool ReadChunk(const VwRtns& rtns, VwReader* reader, VwProc* proc, Session* session,
               int32_t* result) {
  if (setjmp(session->escape) != 0) return false;
  *result = rtns.streamRead(reader, proc);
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

// From VwStreamOpen to the end of the text; the caller owns the instance
// and the reader.
Outcome Decode(const VwRtns& rtns, Source& source, VwReader* reader, VwProc* proc, Session* session,
               Sink& sink, const DriveOptions& options) {
  VwFileInfo info;
  memset(&info, 0, sizeof info);
  if (rtns.streamOpen(reader, nullptr, nullptr, &info, proc) == VW_END_OF_FILE) {
    return Early(static_cast<uint32_t>(source.Size()));
  }
  if ((info.typeWord & 0xFF) != VW_FILE_TYPE ||
      strncmp(info.name, kFormatName, sizeof info.name) != 0) {
    return Failed("the filter does not take it for an OfficeWriter document");
  }
  rtns.streamSection(nullptr, proc);
  if (options.from) {
    rtns.setData(options.from->bytes.data(), proc);
    if (rtns.streamSeek(reader, proc) == VW_END_OF_FILE) {
      return Early(static_cast<uint32_t>(source.Size()));
    }
  }

  for (;;) {
    const std::optional<SaveRecord> place = Record(rtns, reader, proc);
    if (place) sink.Place(*place);
    session->documentEnded = false;
    session->sawBreak = false;
    int32_t result = 0;
    if (!ReadChunk(rtns, reader, proc, session, &result) || result == VW_END_OF_FILE) {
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
  }
}

}  // namespace

Outcome Drive(const Filter& filter, Source& source,
              const std::array<RoutineEntry, VW_SO_FILTER_CALLS>& routines, uint64_t sinkUser,
              Sink& sink, const DriveOptions& options) {
  const VwRtns& rtns = filter.Rtns();
  Session session;
  session.stopEveryBreak = options.stops == DriveOptions::Stops::kEveryBreak;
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
  for (const RoutineEntry& entry : routines) rtns.setSoRtn(entry.id, entry.routine, proc);
  rtns.setUser(sinkUser, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&session)), proc);

  Outcome outcome = Decode(rtns, source, reader, proc, &session, sink, options);

  HostIO* io = nullptr;
  rtns.localDown(reader, &io);
  rtns.freeProc(proc);
  return outcome;
}

}  // namespace vwhost::detail
