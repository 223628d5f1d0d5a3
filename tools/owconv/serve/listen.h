// Where owconv serve listens: --listen's value read, and the listening
// socket opened from it, or taken from the service manager that opened it
// for us (socket activation).
#ifndef VUDIR_TOOLS_OWCONV_SERVE_LISTEN_H
#define VUDIR_TOOLS_OWCONV_SERVE_LISTEN_H

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host/request/request.h"

namespace owserve {

inline constexpr int kDefaultPort = 9998;
inline constexpr char kDefaultHost[] = "127.0.0.1";

// HOST:PORT, with HOST a name, an IPv4 address or an IPv6 one in
// brackets; or a Unix socket's path (any value with a slash in it).
struct ListenAddress {
  std::string host = kDefaultHost;  // without its brackets
  int port = kDefaultPort;
  std::string path;  // a Unix socket's, or empty
};

// The refusal of a value --listen cannot take, empty when it is taken.
// Names are looked up only when the socket is opened.
vwrequest::Refusal ParseListen(std::string_view text, ListenAddress* address);

struct Listener {
  int fd = -1;
  std::string where;  // for people: http://[::1]:9998/, unix:/run/owconv.sock
  // The socket file this process made, removed when it stops.
  std::string madePath;
  struct stat made {};
  bool passed = false;  // by the service manager
};

// The socket the service manager passed to this process, if it passed
// one (LISTEN_PID is ours and LISTEN_FDS counts it); the variables are
// then removed, so that the workers do not take them for theirs. False,
// with `error` set, for sockets this server cannot take; false and an
// empty error when none was passed.
bool ListenerFromServiceManager(Listener* listener, std::string* error);

// A socket bound at `address`: the first of a name's addresses that
// binds; a Unix socket's file left by a server no longer there is
// replaced, one in use is not. Bound before the workers start, so that an
// address in use is said at once; not yet listening, so that a client
// that connects is refused until the server can answer it.
bool OpenListener(const ListenAddress& address, Listener* listener, std::string* error);

// Listens on the socket OpenListener bound (the service manager's
// listens already).
bool StartListening(Listener* listener, std::string* error);

// Closes the socket, if the daemon has not, and removes the file made.
void CloseListener(Listener* listener, bool closeSocket);

}  // namespace owserve

#endif
