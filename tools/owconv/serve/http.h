// The HTTP helpers every answer goes through, a query value read as it was
// sent, and how a request says where its body ends.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_HTTP_H
#define VUDIR_TOOLS_OWCONV_SERVE_HTTP_H

#include <microhttpd.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/server.h"

namespace owserve {

inline constexpr unsigned kRetryAfterSeconds = 1;

// Every answer goes through here.
MHD_Result Queue(MHD_Connection* c, Request* r, int status, MHD_Response* response);
MHD_Result Send(MHD_Connection* c, Request* r, int status, const std::string& body,
                const char* type);
MHD_Result SendError(MHD_Connection* c, Request* r, int status, const std::string& message);

// A query value as it was sent, NUL bytes and all (the library's plain
// lookup ends a value at its first NUL, so text%00html would pass for
// text): none when it is absent, "" when it has no value.
std::optional<std::string_view> QueryValue(MHD_Connection* c, const char* key);
// Every value of a key the query repeats, in its order, the same way.
std::vector<std::string_view> QueryValues(MHD_Connection* c, const char* key);

// How the request says where its body ends. Two lengths that differ, or
// chunks with a length as well, are read one way by a proxy in front of
// us and another way by the library (which takes the first length, or the
// chunks): what one takes for the body the other takes for a next
// request, smuggled past the proxy. Such a request is refused and its
// connection closed.
struct Framing {
  int lengths = 0, encodings = 0;
  bool lengthsDiffer = false, chunked = false;
  std::string firstLength;
  uint64_t length = 0;
  bool body = false;  // a body is announced

  bool Unknown() const { return encodings > 0 && lengths == 0 && !(encodings == 1 && chunked); }
  const char* Wrong() const {
    if (lengthsDiffer) return "Content-Length given twice with different values";
    if (encodings > 0 && lengths > 0) return "Transfer-Encoding with Content-Length";
    if (Unknown()) return "Transfer-Encoding: chunked is the only one served";
    return nullptr;
  }
};

Framing ReadFraming(MHD_Connection* c);

}  // namespace owserve

#endif
