/*
 * Answers are read from one constexpr table indexed by an ending's numeric value, so a lookup is a
 * plain array access with no search and no fallback. A compile-time check holds the table to the
 * enum's order. ErrorMessage weighs a row's words against the result's own, and AddOutcome reads
 * the result alone.
 */
#include "serve/ending_status.h"

#include <iterator>

namespace owserve {
namespace {

using vwrequest::Ending;

constexpr EndingStatus kStatuses[] = {
    {Ending::kComplete, 200, "", true, "complete"},
    {Ending::kEndedEarly, 200, "", true, "ends_early"},
    {Ending::kNotADocument, 422, "not an OfficeWriter document", true, "not_document"},
    {Ending::kDecodeFailed, 422, "the document could not be converted", false, "failed"},
    {Ending::kReadFailed, 422, "the document could not be read", false, "failed"},
    // The one output a worker writes that may fail is a package's file,
    // over --max-output or out of room.
    {Ending::kOutputFailed, 507, "the package could not be written", false, "failed"},
    // A worker that died, or ran out of --worker-memory.
    {Ending::kCrashed, 500, "the worker converting this document failed", true, "crashed"},
    {Ending::kTimedOut, 503, "the conversion overran the time limit", true, "timed_out"},
    {Ending::kRefused, 400, "the request was refused", false, "refused"},
};

constexpr bool StatusesInOrder() {
  // With a row missing, StatusOf would read past the end of the table for the last ending.
  if (std::size(kStatuses) != std::size(vwrequest::kEndings)) return false;
  for (size_t i = 0; i < std::size(kStatuses); ++i) {
    // Two swapped rows pass the count but fail here; StatusOf would answer one ending with the
    // other's status.
    if (static_cast<size_t>(kStatuses[i].ending) != i) return false;
  }
  return true;
}
static_assert(StatusesInOrder(), "one status per ending, in the enum's order");

}  // namespace

const EndingStatus& StatusOf(Ending ending) {
  return kStatuses[static_cast<size_t>(ending)];
}

std::string ErrorMessage(const Result& result) {
  const EndingStatus& status = StatusOf(result.ending);
  // A kDecodeFailed result with an empty message gets the table's words, while kCrashed gets them
  // even when the result carries text.
  return status.fixed || !result.message[0] ? status.message : result.message;
}

void AddOutcome(MHD_Response* response, const Result& result, bool trailer) {
  // Both library calls share one signature, so the same lines serve headers and trailers.
  auto add = trailer ? MHD_add_response_footer : MHD_add_response_header;
  add(response, "X-Owconv-Complete", result.ending == Ending::kComplete ? "true" : "false");
  if (result.ending == Ending::kEndedEarly)
    add(response, "X-Owconv-Ends-At", std::to_string(result.endedAt).c_str());
}

}  // namespace owserve
