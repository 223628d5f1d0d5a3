// owconv serve's command line: its options, their defaults and limits,
// their parse, and its help.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_OPTIONS_H
#define VUDIR_TOOLS_OWCONV_SERVE_OPTIONS_H

#include <stdint.h>

#include <string>

#include "serve/listen.h"
#include "serve/worker.h"

namespace owserve {

// Connections at once by default, and from one client address: each holds
// a thread of the server (not a worker) while it is open. Well above what
// a client's pool opens, so that only a flood meets the limits.
inline constexpr int kDefaultConnections = 4096;
inline constexpr int kDefaultConnectionsPerClient = 256;
// The most either option takes: a thread each, and the system's threads
// are shared with every other process.
inline constexpr int kMostConnections = 65536;
// The other options' defaults and limits, which the parser checks and the
// help, the manual page and the completion show (tools/owconv/options/).
inline constexpr int kMostWorkers = 256;
inline constexpr int kMostSeconds = 3600;  // --timeout, --header-timeout
inline constexpr int kMostQueue = 100000;
inline constexpr uint64_t kDefaultMaxBytes = uint64_t{64} << 20;
inline constexpr int kDefaultTimeout = 30;
inline constexpr int kDefaultHeaderTimeout = 20;
inline constexpr uint64_t kDefaultMinRate = uint64_t{16} << 10;
inline constexpr int kDefaultQueue = 64;
// The library's own limit is this far above --max-connections: a
// connection dropped to make room for a new one counts until its thread
// has ended.
inline constexpr int kLeavingConnections = 64;

struct Options {
  ListenAddress listen;
  bool listenGiven = false;  // a socket from the service manager excludes it
  int workers = 0;
  uint64_t maxBytes = kDefaultMaxBytes;
  // A conversion's time limit, and how long a connection may stall
  // (sending its request, reading its answer, or idle between requests).
  int timeout = kDefaultTimeout;
  // The whole request head must come within this, from the connection's
  // start or the end of its last answer; then the body at this rate on
  // average, after as long again of grace: a client that trickles a byte
  // now and then is dropped however often it sends one.
  int headerTimeout = kDefaultHeaderTimeout;
  uint64_t minRate = kDefaultMinRate;
  int queue = kDefaultQueue;
  int maxConnections = 0;  // 0: the default, as far as the descriptors allow
  int maxConnectionsPerClient = kDefaultConnectionsPerClient;
  WorkerLimits limits;
  std::string filter;
  bool worker = false;
  // Every body answered with kFloorBody without a worker: the benchmark's
  // floor, the same server doing everything but the conversion.
  bool floor = false;
};

// argv[0] is the program, argv[1] "serve". Wrong usage is said and ends
// the process with status 2.
Options ParseOptions(int argc, char** argv);

// What `owconv serve --help` prints.
std::string ServeHelpText();

// Says `message` and the usage, and exits with status 2.
[[noreturn]] void Usage(const std::string& message);

// Sets --max-connections, its default shrunk if need be to what the
// process may open: the soft descriptor limit is raised as far as the
// hard one allows (a soft 1024 would hold some 300 connections). False,
// said, when the number asked for does not fit.
bool FitConnections(Options* o);

}  // namespace owserve

#endif
