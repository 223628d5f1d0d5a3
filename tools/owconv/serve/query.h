// /convert's query: what the client asks of the conversion.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_QUERY_H
#define VUDIR_TOOLS_OWCONV_SERVE_QUERY_H

#include <microhttpd.h>

#include "serve/server.h"

namespace owserve {

// Reads /convert's query into the request; the reason it is refused, or
// null. Read with the head, so that a wrong query is refused before its
// body is.
const char* ReadQuery(MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
