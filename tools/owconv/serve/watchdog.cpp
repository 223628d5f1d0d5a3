#include "serve/watchdog.h"

#include <stdio.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>

namespace owserve {
namespace {

// Called with peersMutex held. Over --max-connections, the connection
// that has waited longest for a request head (new, or idle between
// requests) is dropped to make room for `newcomer`, so that a client that
// opens connections and sends nothing cannot keep others out; with none
// waiting, every connection is busy with a request and the newcomer goes.
// The library counts a dropped connection until its thread has ended; its
// own limit leaves room for those (kLeavingConnections).
void MakeRoom(Server* server, Peer* newcomer) {
  size_t open = 0;
  Peer* oldest = nullptr;
  for (Peer* peer : server->peers) {
    if (peer->dropped) continue;
    ++open;
    if (peer != newcomer && peer->fd >= 0 && peer->phase == Peer::Phase::kHead &&
        (!oldest || peer->since < oldest->since))
      oldest = peer;
  }
  if (open <= static_cast<size_t>(server->options.maxConnections)) return;
  Peer* leaving = oldest ? oldest : newcomer;
  leaving->dropped = true;
  shutdown(leaving->fd, SHUT_RDWR);
  server->metrics.Dropped(oldest ? "evicted" : "full");
  fprintf(stderr,
          oldest ? "owconv serve: dropped the connection idle longest to make room for a new one "
                   "(--max-connections %d)\n"
                 : "owconv serve: refused a connection: all are busy (--max-connections %d)\n",
          server->options.maxConnections);
}

}  // namespace

void Connected(void* context, MHD_Connection* c, void** socketContext,
               MHD_ConnectionNotificationCode code) {
  Server* server = static_cast<Server*>(context);
  std::lock_guard<std::mutex> lock(server->peersMutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    Peer* peer = new Peer;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    peer->fd = info ? info->connect_fd : -1;
    server->peers.insert(peer);
    *socketContext = peer;
    MakeRoom(server, peer);
  } else if (Peer* peer = static_cast<Peer*>(*socketContext)) {
    // The library closes the socket only after this: the watchdog never
    // touches a descriptor that may have been reused.
    server->peers.erase(peer);
    delete peer;
    *socketContext = nullptr;
  }
}

void Watch(Server* server) {
  const Options& o = server->options;
  const auto head = std::chrono::seconds(o.headerTimeout);
  std::unique_lock<std::mutex> lock(server->peersMutex);
  while (!server->watchDone) {
    server->watch.wait_for(lock, std::chrono::milliseconds(200));
    const auto now = Clock::now();
    for (Peer* peer : server->peers) {
      if (peer->dropped || peer->fd < 0 || peer->phase == Peer::Phase::kBusy) continue;
      const auto waited = now - peer->since;
      const char* reason = nullptr;
      if (peer->phase == Peer::Phase::kHead && waited > head) {
        reason = "head";
      } else if (peer->phase == Peer::Phase::kBody && waited > head) {
        const double late = std::chrono::duration<double>(waited - head).count();
        if (static_cast<double>(peer->received) < late * static_cast<double>(o.minRate))
          reason = "body";
      }
      if (!reason) continue;
      peer->dropped = true;
      shutdown(peer->fd, SHUT_RDWR);
      server->metrics.Dropped(reason);
      if (reason[0] == 'h') {
        fprintf(stderr,
                "owconv serve: dropped a connection whose request head took over %d s "
                "(--header-timeout)\n",
                o.headerTimeout);
      }
    }
  }
}

}  // namespace owserve
