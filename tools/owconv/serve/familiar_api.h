// The familiar API beside our own: /tika (its type chosen by the Accept
// header), /tika/{text,html,md,json}, /rmeta/text and /detect/stream,
// answered as clients of that API expect.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_API_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_API_H

#include <microhttpd.h>

#include <optional>
#include <string>

#include "serve/protocol.h"
#include "serve/routes.h"

namespace owserve {

// The route of a PUT or POST to one of the familiar API's paths, if
// `path` is one.
std::optional<Route> FindFamiliarRoute(const std::string& path, MHD_Connection* c);

// The body of a wrapped answer (a route's wrap other than kNone and
// kDetect): the output and its outcome as JSON.
std::string WrapOutput(Wrap wrap, const std::string& output, const Result& result);

// What /detect/stream answers for a detect job's result.
const char* DetectedType(const Result& result);

}  // namespace owserve

#endif
