// /convert's query: what the client asks of the conversion, read through
// the request's own parsers, so that a value is taken or refused as
// owconv's options take or refuse it, in the same words.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_QUERY_H
#define VUDIR_TOOLS_OWCONV_SERVE_QUERY_H

#include <microhttpd.h>

#include "host/request/request.h"
#include "serve/server.h"

namespace owserve {

// Reads /convert's query into the request; why it is refused, or empty.
// Read with the head, so that a wrong query is refused before its body
// is.
vwrequest::Refusal ReadQuery(MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
