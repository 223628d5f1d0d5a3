// The connections the server holds, watched: a new one makes room for
// itself over --max-connections, and one that sends its request too
// slowly (--header-timeout, --min-rate) is dropped.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_WATCHDOG_H
#define VUDIR_TOOLS_OWCONV_SERVE_WATCHDOG_H

#include <microhttpd.h>

#include "serve/server.h"

namespace owserve {

// The library's notice of a connection started or closed: its Peer made
// or let go.
void Connected(void* context, MHD_Connection* c, void** socketContext,
               MHD_ConnectionNotificationCode code);

// The library's own timeout is for a connection that sends nothing at
// all; this drops one that sends too little, by shutting its socket down
// so that its thread finds the end at once. Runs until server->watchDone.
void Watch(Server* server);

}  // namespace owserve

#endif
