#include "serve/access_log.h"

#include <stdio.h>

#include <chrono>
#include <mutex>
#include <string>

#include "serve/linger.h"
#include "serve/server.h"

namespace owserve {

void Completed(void* context, MHD_Connection*, void** state, MHD_RequestTerminationCode code) {
  Server* server = static_cast<Server*>(context);
  Request* r = static_cast<Request*>(*state);
  if (!r) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - r->start).count();
  bool dropped = false;
  if (r->peer) {
    std::lock_guard<std::mutex> lock(server->peersMutex);
    dropped = r->peer->dropped;
  }
  // A body too slow to wait for is the client's timeout (408).
  const int status = code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? r->status
                     : r->status                                 ? r->status
                     : dropped                                   ? 408
                                                                 : 499;
  std::string path;
  for (char ch : r->path) path += ch > 0x20 && ch < 0x7F ? ch : '?';
  fprintf(stderr, "owconv serve: %s %s %d in=%llu out=%llu %.1fms id=%s%s\n", r->method.c_str(),
          path.c_str(), status, static_cast<unsigned long long>(r->in),
          static_cast<unsigned long long>(r->out), seconds * 1000, r->id.c_str(),
          code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? ""
          : dropped                                   ? " (dropped: too slow)"
                                                      : " (connection lost)");
  server->metrics.Request(r->route.endpoint, status, r->in, r->out, seconds);
  // The answer is out (the library closes the connection after it); the
  // rest of the body is read while the client sends it.
  if (r->lingers && code == MHD_REQUEST_TERMINATED_COMPLETED_OK && r->peer && r->peer->fd >= 0)
    Linger(r->peer->fd, r->lingerBytes, kLingerTime);
  // The next request's head is timed from here.
  server->Enter(r->peer, Peer::Phase::kHead);
  delete r;
  *state = nullptr;
  --server->inFlight;
}

}  // namespace owserve
