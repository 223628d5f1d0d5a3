// A worker's job: the conversion a request asks for, as typed values on
// the wire between the server and a worker (protocol.h), and back.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_JOB_H
#define VUDIR_TOOLS_OWCONV_SERVE_JOB_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/engine/save_record.h"
#include "host/request/request.h"

namespace owserve {

// What a worker is asked to make of a body, as typed values that the
// server checked as it read the request: nothing is parsed again. The
// worker still refuses a value it does not know (FromJob) and never reads
// it as another: the job comes from another process. On the wire the
// font families follow it, each as its number (a byte), its length (a
// byte) and its bytes, and then the nameBytes of the name the client gave
// the document (none when it gave none).
struct Job {
  uint8_t detect = 0;    // only whether the body looks like a document
  uint8_t format = 0;    // a vwrequest::Format
  uint8_t encoding = 0;  // its place in vwrequest::EncodingNames()
  uint8_t layout = 0;
  uint8_t hasFrom = 0;
  uint8_t nameBytes = 0;  // no padding goes out unwritten
  uint16_t fonts = 0;     // how many families follow
  vwengine::SaveRecord from;
};
static_assert(std::has_unique_object_representations_v<Job>, "a job has no padding");

// The longest name a job carries: the longest a file system takes (and
// nameBytes holds). A longer one is data no view needs whole; the job
// goes without it.
inline constexpr size_t kMaxJobNameBytes = 255;
static_assert(kMaxJobNameBytes <= UINT8_MAX, "a job's nameBytes holds its longest name");

// The most a job's message takes: every font number with the longest
// family, and the longest name.
inline constexpr size_t kMostJobBytes =
    sizeof(Job) + (vwrequest::kMaxFontNumber + 1) * (2 + vwrequest::kMaxFontNameBytes) +
    kMaxJobNameBytes;

// The job of a conversion asked for by `request` (its format, encoding,
// layout, place to start from and fonts: what a request to the server
// may ask).
Job ToJob(const vwrequest::ConversionRequest& request);
// The request a job's message asks for, its fixed part left in `*job`;
// none, and why, when it holds a value that names nothing. The
// document's name is left in `*name`.
std::optional<vwrequest::ConversionRequest> FromJob(std::string_view message, Job* job,
                                                    std::string* why, std::string* name = nullptr);

}  // namespace owserve

#endif
