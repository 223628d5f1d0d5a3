// Closing a connection whose answer went before its request's body was
// read (a refusal: 404, 413, 400), the way servers do.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_LINGER_H
#define VUDIR_TOOLS_OWCONV_SERVE_LINGER_H

#include <stdint.h>

#include <chrono>

namespace owserve {

// How long the rest of a refused body is read and dropped, at most.
inline constexpr std::chrono::seconds kLingerTime{5};

// Ends our side of the connection on `fd` after the answer (SHUT_WR),
// then reads and drops what the client still sends, until it closes its
// side, `most` bytes have come or `limit` has passed. A socket closed
// with bytes unread answers the client with a reset: a client still
// sending its body sees a broken pipe, and its system may discard our
// answer before the client reads it.
void Linger(int fd, uint64_t most, std::chrono::milliseconds limit);

}  // namespace owserve

#endif
