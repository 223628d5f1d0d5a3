/*
 * Turns a conversion request into a job's fixed part and reads a whole job message back into a
 * request. Both directions take the encoding's place from the same EncodingNames() table, so the
 * server and the worker must agree on its order. FromJob consumes the message from the front, the
 * fixed part, then the fonts, then the name, and stops at the first value it cannot accept.
 */
#include "serve/job.h"

#include <string.h>

#include <algorithm>
#include <iterator>

namespace owserve {

// Fills in only what the request holds: `detect` and `nameBytes` stay 0, and the families' bytes
// are not written here, just their count.
Job ToJob(const vwrequest::ConversionRequest& request) {
  Job job;
  job.format = static_cast<uint8_t>(request.format);
  // A request without an encoding makes a job the worker refuses.
  const auto names = vwrequest::EncodingNames();
  const auto encoding = request.codepage
                            ? std::find(names.begin(), names.end(), request.codepage->Name())
                            : names.end();
  // UINT8_MAX lies past the table's end as long as the table has at most 255 names, which is what
  // makes FromJob refuse it.
  job.encoding =
      encoding == names.end() ? UINT8_MAX : static_cast<uint8_t>(encoding - names.begin());
  job.layout = request.layout;
  job.hasFrom = request.from.has_value();
  if (request.from) job.from = *request.from;
  job.fonts = static_cast<uint16_t>(request.fonts.size());
  return job;
}

std::optional<vwrequest::ConversionRequest> FromJob(std::string_view message, Job* job,
                                                    std::string* why, std::string* name) {
  if (message.size() < sizeof *job) {
    *why = "the job is " + std::to_string(message.size()) + " bytes, short of its fixed part";
    return std::nullopt;
  }
  // Copied out, since the message's bytes need not be aligned for a Job. From here on `*job` is
  // overwritten even if a later check fails.
  memcpy(job, message.data(), sizeof *job);
  message.remove_prefix(sizeof *job);
  const auto flag = [&](uint8_t value, const char* name) {
    if (value <= 1) return true;
    *why = std::string("the job's ") + name + " is " + std::to_string(value) + ", not 0 or 1";
    return false;
  };
  if (!flag(job->detect, "detect") || !flag(job->layout, "layout") || !flag(job->hasFrom, "from"))
    return std::nullopt;
  if (job->format >= std::size(vwrequest::kFormats)) {
    *why = "the job's format " + std::to_string(job->format) + " is none of the table's";
    return std::nullopt;
  }
  const auto names = vwrequest::EncodingNames();
  if (job->encoding >= names.size()) {
    *why = "the job's encoding " + std::to_string(job->encoding) + " is none of the table's";
    return std::nullopt;
  }
  vwrequest::ConversionRequest request;
  request.format = static_cast<vwrequest::Format>(job->format);
  request.codepage = vwrequest::EncodingNamed(names[job->encoding]);
  request.layout = job->layout != 0;
  if (job->hasFrom) request.from = job->from;
  // Each family goes through the request's own check, as the query's did.
  for (uint16_t i = 0; i < job->fonts; ++i) {
    // The size is tested first so that the subtraction cannot wrap. With 3 bytes left and a length
    // byte of 5, 1 < 5 refuses the job.
    if (message.size() < 2 || message.size() - 2 < static_cast<uint8_t>(message[1])) {
      *why = "the job's fonts end short of their " + std::to_string(job->fonts);
      return std::nullopt;
    }
    const uint8_t number = static_cast<uint8_t>(message[0]);
    const size_t length = static_cast<uint8_t>(message[1]);
    const vwrequest::Refusal refused =
        vwrequest::SetFont(number, message.substr(2, length), &request.fonts);
    if (!refused.empty()) {
      *why = "the job's font " + std::to_string(number) + ": " + refused;
      return std::nullopt;
    }
    message.remove_prefix(2 + length);
  }
  // What is left must be the name exactly, so surplus bytes are refused just as missing ones are.
  if (message.size() != job->nameBytes) {
    *why = "the job has " + std::to_string(message.size()) + " bytes past its fonts, not its " +
           std::to_string(job->nameBytes) + " of name";
    return std::nullopt;
  }
  if (name) name->assign(message);
  return request;
}

}  // namespace owserve
