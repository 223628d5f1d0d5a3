// A request from its head to its answer, as the library hands it over in
// calls: its framing checked and its route found with the head, its body
// spooled to an unnamed file as it comes, then answered.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_REQUESTS_H
#define VUDIR_TOOLS_OWCONV_SERVE_REQUESTS_H

#include <microhttpd.h>
#include <stddef.h>

namespace owserve {

// The library's access handler; `context` is the Server.
MHD_Result Handle(void* context, MHD_Connection* c, const char* url, const char* method,
                  const char*, const char* upload, size_t* uploadSize, void** state);

}  // namespace owserve

#endif
