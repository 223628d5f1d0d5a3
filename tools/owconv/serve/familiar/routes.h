// The familiar API's paths: which view of the document each answers, and
// in which wrapping, with the client's Accept header choosing where the
// API lets it.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_ROUTES_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_ROUTES_H

#include <microhttpd.h>

#include <optional>
#include <string>

#include "serve/routes.h"

namespace owserve {

// The route of a request to one of the familiar API's paths, if it is one.
std::optional<Route> FindFamiliarRoute(const std::string& method, const std::string& path,
                                       MHD_Connection* c);

// The request's Accept header, empty when it has none.
const char* AcceptHeader(MHD_Connection* c);

// The field a /meta/{field} request names.
std::string MetaField(const std::string& path);

}  // namespace owserve

#endif
