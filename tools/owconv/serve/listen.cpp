/*
 * Reads a listen address and manages the listening socket from opening to closing. A Listener is
 * filled either by ListenerFromServiceManager, from a descriptor already open, or by OpenListener,
 * from what ParseListen read. StartListening then makes a bound socket accept clients and leaves a
 * passed one as it is. CloseListener ends it and uses the file identity OpenUnix recorded to
 * decide whether the socket file is still ours to remove.
 */
#include "serve/listen.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "serve/header_text.h"

namespace owserve {
namespace {

constexpr char kForms[] = "HOST:PORT, [IPV6]:PORT or a Unix socket's path";
// The service manager's first passed descriptor (sd_listen_fds(3)).
constexpr int kFirstPassedFd = 3;

vwrequest::Refusal Invalid(std::string_view text, const char* why = nullptr) {
  return "'" + std::string(text) + "' (" + (why ? std::string(why) + "; " : std::string()) +
         "it takes " + kForms + ")";
}

// Writes an address for people, numerically, so that no name lookup is made. `size` matters for
// Unix sockets, whose names need not end in a NUL: an abstract name of a NUL and then abc gives
// `most` = 4 and "unix:@abc".
std::string Where(const sockaddr* address, socklen_t size) {
  if (address->sa_family == AF_UNIX) {
    const sockaddr_un* un = reinterpret_cast<const sockaddr_un*>(address);
    const size_t most =
        size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
    // An abstract socket's name follows a NUL, and is written after an @.
    if (most > 0 && un->sun_path[0] == 0) return "unix:@" + std::string(un->sun_path + 1, most - 1);
    return "unix:" + std::string(un->sun_path, strnlen(un->sun_path, most));
  }
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(address, size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "an unknown address";
  return address->sa_family == AF_INET6 ? std::string("http://[") + host + "]:" + port + "/"
                                        : std::string("http://") + host + ":" + port + "/";
}

// Not inherited by the workers, and never blocking the daemon's accept:
// a connection the client gave up on leaves nothing to wait for.
void Prepare(int fd) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool OpenUnix(const std::string& path, Listener* listener, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is kept for the closing NUL, which the zeroed `address` supplies after the copy.
  if (path.size() >= sizeof address.sun_path) {
    *error = "cannot listen on unix:" + path + ": a Unix socket's path is at most " +
             std::to_string(sizeof address.sun_path - 1) + " bytes";
    return false;
  }
  memcpy(address.sun_path, path.data(), path.size());
  const sockaddr* a = reinterpret_cast<const sockaddr*>(&address);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = "cannot listen on unix:" + path + ": " + strerror(errno);
    return false;
  }
  int bound = bind(fd, a, sizeof address);
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket file nobody accepts on is what a server that ended without
    // its cleanup leaves; anything else at the path is kept.
    struct stat st;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The file must be a socket before it is probed, and connect comes last so that errno is its
    // own. Only ECONNREFUSED counts as nobody accepting; any other outcome, a successful
    // connection included, keeps the file.
    const bool stale = lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && probe >= 0 &&
                       connect(probe, a, sizeof address) != 0 && errno == ECONNREFUSED;
    if (probe >= 0) close(probe);
    if (stale && unlink(path.c_str()) == 0) {
      // The failed bind left `fd` unbound, so the same socket can be tried again once the old file
      // is gone.
      bound = bind(fd, a, sizeof address);
    } else {
      // The probe's calls may have changed errno, and the message below is to say that the address
      // is in use.
      errno = EADDRINUSE;
    }
  }
  if (bound != 0) {
    *error = "cannot listen on unix:" + path + ": " + strerror(errno);
    close(fd);
    return false;
  }
  Prepare(fd);
  listener->fd = fd;
  listener->where = "unix:" + path;
  // Device and inode are kept for CloseListener. If they cannot be read, `madePath` stays empty
  // and the file is not removed later.
  if (lstat(path.c_str(), &listener->made) == 0) listener->madePath = path;
  return true;
}

}  // namespace

// Tells the forms apart in order: a slash anywhere makes a path, a leading bracket an IPv6
// address, and the rest must be HOST:PORT. `*address` is written only when the whole value is
// taken, so a refusal leaves it as it was.
vwrequest::Refusal ParseListen(std::string_view text, ListenAddress* address) {
  if (text.find('/') != std::string_view::npos) {
    *address = ListenAddress{"", 0, std::string(text)};
    return {};
  }
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    // In [::1]:9998 the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6.
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return Invalid(text);
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET6;
    // Only checks the address's form: with AI_NUMERICHOST nothing is looked up. The result is
    // freed at once, and OpenListener resolves the host again.
    hints.ai_flags = AI_NUMERICHOST;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0)
      return Invalid(text, "not an IPv6 address in the brackets");
    freeaddrinfo(found);
  } else {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
      return Invalid(text, "an IPv6 address goes in brackets, as [::1]:9998");
    if (colon == std::string_view::npos || colon == 0) return Invalid(text);
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    for (char ch : host) {
      const bool name = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
      if (!name) return Invalid(text, "not a host name or address");
    }
  }
  uint64_t number = 0;
  const vwrequest::Refusal wrongPort = vwrequest::ParseCount(port, 1, 65535, &number);
  if (!wrongPort.empty()) return "port " + wrongPort;
  *address = ListenAddress{std::string(host), static_cast<int>(number), ""};
  return {};
}

bool ListenerFromServiceManager(Listener* listener, std::string* error) {
  error->clear();
  const char* pid = getenv("LISTEN_PID");
  const char* fds = getenv("LISTEN_FDS");
  // Variables meant for another process are left in place, and `error` stays empty, which tells
  // the caller that nothing was passed.
  if (!pid || !fds || strtoll(pid, nullptr, 10) != getpid()) return false;
  // Read before the variables are removed, as `fds` points into the environment.
  const long count = strtol(fds, nullptr, 10);
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (count <= 0) return false;
  if (count != 1) {
    *error = "the service manager passed " + std::to_string(count) +
             " sockets; owconv serve listens on one";
    return false;
  }
  const auto option = [](int name) {
    int value = 0;
    socklen_t size = sizeof value;
    // A failed query gives -1, which matches neither value wanted below.
    return getsockopt(kFirstPassedFd, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
  };
  sockaddr_storage address{};
  socklen_t addressSize = sizeof address;
  if (option(SO_TYPE) != SOCK_STREAM || option(SO_ACCEPTCONN) != 1 ||
      getsockname(kFirstPassedFd, reinterpret_cast<sockaddr*>(&address), &addressSize) != 0) {
    *error = "the socket the service manager passed is not a listening stream socket";
    return false;
  }
  Prepare(kFirstPassedFd);
  listener->fd = kFirstPassedFd;
  listener->passed = true;
  listener->where = Where(reinterpret_cast<sockaddr*>(&address), addressSize);
  return true;
}

// "localhost" and the names under it are the loopback address by their
// definition (RFC 6761), not by what /etc/hosts says: a minimal system may
// have no entry for them at all.
static bool IsLoopbackName(std::string_view host) {
  // One closing dot, which marks a full name, is dropped first, so "LOCALHOST." compares as
  // "localhost".
  const std::string name =
      AsciiLowered(host.ends_with('.') ? host.substr(0, host.size() - 1) : host);
  return name == "localhost" || name.ends_with(".localhost");
}

bool OpenListener(const ListenAddress& address, Listener* listener, std::string* error) {
  if (!address.path.empty()) return OpenUnix(address.path, listener, error);
  const std::string where =
      (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) +
      ":" + std::to_string(address.port);
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  const std::string port = std::to_string(address.port);
  const std::string host = IsLoopbackName(address.host) ? "127.0.0.1" : address.host;
  if (const int wrong = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
    *error = "cannot listen on " + where + ": " + gai_strerror(wrong);
    return false;
  }
  int why = 0;
  // Tries the addresses in the resolver's order and keeps the first that binds. A family the
  // system cannot open a socket for is passed over, and `why` holds the last failure for the
  // message.
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = errno;
      continue;
    }
    const int on = 1;
    // Lets a restarted server bind while connections of the previous one are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (a->ai_family == AF_INET6) {
      // [::] takes IPv4 as well, whatever the system's default; any other
      // IPv6 address only itself.
      const int only =
          !IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0) {
      Prepare(fd);
      listener->fd = fd;
      // Must come before freeaddrinfo, which releases the address it reads.
      listener->where = Where(a->ai_addr, a->ai_addrlen);
      freeaddrinfo(found);
      return true;
    }
    // Saved before close, which may change errno.
    why = errno;
    close(fd);
  }
  freeaddrinfo(found);
  *error = "cannot listen on " + where + ": " + strerror(why);
  return false;
}

bool StartListening(Listener* listener, std::string* error) {
  if (listener->passed || listen(listener->fd, SOMAXCONN) == 0) return true;
  *error = "cannot listen on " + listener->where + ": " + strerror(errno);
  return false;
}

void CloseListener(Listener* listener, bool closeSocket) {
  if (closeSocket && listener->fd >= 0) close(listener->fd);
  listener->fd = -1;
  // Only the file this process made: another server may have put its own
  // in its place since.
  struct stat now;
  // The same path is not enough: device and inode must both match the file recorded when it was
  // bound.
  if (!listener->madePath.empty() && lstat(listener->madePath.c_str(), &now) == 0 &&
      now.st_dev == listener->made.st_dev && now.st_ino == listener->made.st_ino)
    unlink(listener->madePath.c_str());
  // With the path and `fd` both cleared, a second call does nothing.
  listener->madePath.clear();
}

}  // namespace owserve
