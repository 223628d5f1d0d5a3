#include "serve/shutdown.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace owserve {
namespace {

// How long, at SIGTERM, a connection that has sent no whole request head
// yet is waited for.
constexpr int kNewConnectionGrace = 5;

}  // namespace

void StopServing(Server* server, MHD_Daemon* daemon) {
  const Options& o = server->options;
  // Stop taking connections and let those in flight finish, up to their
  // own time limit and a little more. Connections the system had already
  // accepted for us are taken too: their clients sent their requests.
  server->stopping = true;
  const int listener = MHD_quiesce_daemon(daemon);
  if (listener >= 0) {
    // A connection the system completes after the last accept would be
    // reset when the socket closes, its request perhaps sent. A filter
    // that drops every packet keeps new handshakes from completing, so
    // their clients, trying again, find the port closed: refused, not
    // lost. Those already queued are taken below. (Measured under load:
    // 4 of 60 runs of the SIGTERM test saw such a reset without it, 1 of
    // 80 with it, from a handshake under way as the filter came.)
    sock_filter dropAll[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    sock_fprog program = {1, dropAll};
    setsockopt(listener, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    for (;;) {
      sockaddr_storage peer;
      socklen_t size = sizeof peer;
      const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) break;
      if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), size) != MHD_YES)
        close(fd);
    }
    close(listener);
  }
  // A connection with no request yet is one whose request is still
  // coming, for a few seconds at least from the signal or its start (a
  // client starved of the processor on a busy machine may take that long
  // between its connect and its send); one idle between requests is let
  // go.
  const auto stopped = Clock::now();
  const auto deadline = stopped + std::chrono::seconds(2 * o.timeout);
  const auto grace = std::chrono::seconds(std::min(kNewConnectionGrace, o.headerTimeout));
  auto busy = [&] {
    if (server->inFlight > 0) return true;
    std::lock_guard<std::mutex> lock(server->peersMutex);
    const auto now = Clock::now();
    for (const Peer* peer : server->peers) {
      if (!peer->served && !peer->dropped && now - std::max(peer->since, stopped) < grace)
        return true;
    }
    return false;
  };
  while (busy() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MHD_stop_daemon(daemon);
}

}  // namespace owserve
