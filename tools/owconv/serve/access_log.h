// A request's end: its line in the log (method, path, status, bytes in
// and out, time, its id) and its count in the metrics; then, for an answer given
// before its body was read, the rest of the body read and dropped.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_ACCESS_LOG_H
#define VUDIR_TOOLS_OWCONV_SERVE_ACCESS_LOG_H

#include <microhttpd.h>

namespace owserve {

// The library's notice that a request is over, however it ended.
void Completed(void* context, MHD_Connection*, void** state, MHD_RequestTerminationCode code);

}  // namespace owserve

#endif
