// The id a request is known by in the access log and in its answer, so
// that one request can be followed through a proxy, a client's log and
// ours.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_REQUEST_ID_H
#define VUDIR_TOOLS_OWCONV_SERVE_REQUEST_ID_H

#include <microhttpd.h>

#include <string>
#include <string_view>

namespace owserve {

inline constexpr char kRequestIdHeader[] = "X-Request-Id";
inline constexpr size_t kLongestRequestId = 128;

// Whether a client's id can be written back and logged as it came: 1 to
// kLongestRequestId letters, digits and - _ . : + / = @, which covers
// UUIDs, hex and base64 trace ids and lets nothing else into a header or
// a log line.
bool TakesRequestId(std::string_view id);

// The client's X-Request-Id if it is taken, else a new one: 32 random hex
// digits.
std::string RequestId(MHD_Connection* c);

}  // namespace owserve

#endif
