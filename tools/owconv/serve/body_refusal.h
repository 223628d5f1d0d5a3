// Why a request's body is not taken: the status it is answered with and
// the message, what each stage of the body's intake says of its part.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_BODY_REFUSAL_H
#define VUDIR_TOOLS_OWCONV_SERVE_BODY_REFUSAL_H

#include <string>

namespace owserve {

struct BodyRefusal {
  int status = 0;  // 0: taken
  std::string message;

  explicit operator bool() const { return status != 0; }
};

// What every stage says of a body that grows past --max-bytes, as sent or
// as decoded.
inline constexpr char kOverMaxBytes[] = "the body is over --max-bytes";

}  // namespace owserve

#endif
