// The familiar API's answers that need no document: the greeting of
// GET /tika that health checks read, and the listings of our one parser,
// detector and type (GET /parsers, /parsers/details, /detectors,
// /mime-types) as text, HTML or JSON by the client's Accept header.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_LISTINGS_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_LISTINGS_H

#include <microhttpd.h>

#include "serve/server.h"

namespace owserve {

MHD_Result AnswerListing(MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
