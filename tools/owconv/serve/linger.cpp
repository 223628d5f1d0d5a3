/*
 * Half-closes a socket, then drains what the peer still sends, bounded by a byte count and by a
 * deadline on a clock that never jumps.
 */
#include "serve/linger.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

namespace owserve {

void Linger(int fd, uint64_t most, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + limit;
  char buffer[64 << 10];
  for (uint64_t dropped = 0; dropped <= most;) {
    // Worked out anew on each pass, so a client that trickles bytes cannot stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // the client's end, or its reset
    dropped += static_cast<uint64_t>(n);
  }
}

}  // namespace owserve
