// A conversion: the request's job given to a leased worker and the
// worker's answer relayed to the client, held whole when it is short or
// must be, streamed with its outcome in trailers when it is long.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_RELAY_H
#define VUDIR_TOOLS_OWCONV_SERVE_RELAY_H

#include <microhttpd.h>

#include "serve/server.h"

namespace owserve {

MHD_Result Convert(Server* server, MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
