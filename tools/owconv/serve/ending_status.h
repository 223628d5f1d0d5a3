// How each ending of a conversion is answered over HTTP: its status, the
// words of its error, its outcome in the headers (or trailers) and its
// label in the metrics. Every answer of a conversion, and a request
// refused at the edge, reads its status here.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_ENDING_STATUS_H
#define VUDIR_TOOLS_OWCONV_SERVE_ENDING_STATUS_H

#include <microhttpd.h>

#include <string>

#include "host/request/result.h"
#include "serve/protocol.h"

namespace owserve {

struct EndingStatus {
  vwrequest::Ending ending;
  int status;  // 200: the output is the answer
  // The error's words: the result's own when it has some and `fixed` is
  // false, else these.
  const char* message;
  bool fixed;
  // The outcome label of owconv_conversions_total, as it has always read.
  const char* metric;
};

const EndingStatus& StatusOf(vwrequest::Ending ending);

// What an error answer for `result` says.
std::string ErrorMessage(const Result& result);

// X-Owconv-Complete, and X-Owconv-Ends-At for a document that ended
// early: in the headers, or in the trailers of an answer that streamed.
void AddOutcome(MHD_Response* response, const Result& result, bool trailer);

}  // namespace owserve

#endif
