// The server's end at SIGTERM or SIGINT: no new connections, those the
// system had accepted taken, those in flight let finish.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_SHUTDOWN_H
#define VUDIR_TOOLS_OWCONV_SERVE_SHUTDOWN_H

#include <microhttpd.h>

#include "serve/server.h"

namespace owserve {

// Stops taking connections, waits for those in flight (up to twice
// --timeout) and stops the daemon.
void StopServing(Server* server, MHD_Daemon* daemon);

}  // namespace owserve

#endif
