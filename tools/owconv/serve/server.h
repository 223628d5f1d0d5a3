// The state the server's concerns share: the server's own, each
// connection's as the watchdog sees it, and each request's.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_SERVER_H
#define VUDIR_TOOLS_OWCONV_SERVE_SERVER_H

#include <stdint.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/request/request.h"
#include "serve/body_intake.h"
#include "serve/metrics.h"
#include "serve/options.h"
#include "serve/pool.h"
#include "serve/routes.h"
#include "serve/spool.h"

namespace owserve {

using Clock = std::chrono::steady_clock;

struct Server;

// One connection, as the watchdog sees it: what it is waiting for from
// the client and since when.
struct Peer {
  enum class Phase { kHead, kBody, kBusy };
  int fd = -1;
  Phase phase = Phase::kHead;
  Clock::time_point since = Clock::now();
  uint64_t received = 0;
  bool dropped = false;
  bool served = false;  // had a request: between requests it is idle
};

struct Request {
  Clock::time_point start = Clock::now();
  Server* server = nullptr;
  Peer* peer = nullptr;
  std::string method, path;
  std::string id;  // X-Request-Id (request_id.h)
  Route route;
  // The name the client gives its document (serve/content_disposition.h):
  // data for the answer, never a path; empty when it gives none.
  std::string fileName;
  int file = -1;
  uint64_t spooled = 0;  // what `file` holds of the server's spool budget
  uint64_t in = 0, out = 0;
  int status = 0;
  // What takes the body into `file`, and why it was not taken: the rest
  // of a refused body is read and dropped, and the refusal answered once
  // it is in (the library answers only then).
  std::unique_ptr<BodyIntake> intake;
  BodyRefusal refusal;
  // What /convert's query asks of the conversion (its format is the
  // route's); whether a long answer is held whole (stream=0).
  vwrequest::ConversionRequest request;
  bool whole = false;
  // Answered before its announced body was read: the connection closes
  // after the answer, lingering for the rest of the body.
  bool lingers = false;
  // What lingering reads at most: a body whose length is announced, up
  // to twice --max-bytes, is read to its end, so that its client finishes
  // sending and sees the answer; any other, --max-bytes.
  uint64_t lingerBytes = 0;
  ~Request() {
    // The intake first: a form it drops may still hand it bytes to spool.
    intake.reset();
    if (file >= 0) close(file);
    ReleaseSpool();
  }
  inline void ReleaseSpool();
};

struct Server {
  Options options;
  std::unique_ptr<Pool> pool;
  Metrics metrics;
  std::atomic<int> inFlight{0};
  // After SIGTERM every answer closes its connection.
  std::atomic<bool> stopping{false};
  SpoolBudget spoolBudget{kMemorySpoolBudget};
  std::string pagePolicy;
  std::mutex peersMutex;
  std::set<Peer*> peers;
  std::condition_variable watch;
  bool watchDone = false;

  void Enter(Peer* peer, Peer::Phase phase) {
    if (!peer) return;
    std::lock_guard<std::mutex> lock(peersMutex);
    peer->phase = phase;
    peer->since = Clock::now();
    peer->received = 0;
  }
  void Received(Peer* peer, size_t n) {
    if (!peer) return;
    std::lock_guard<std::mutex> lock(peersMutex);
    peer->received += n;
  }
};

void Request::ReleaseSpool() {
  if (spooled > 0) server->spoolBudget.Release(spooled);
  spooled = 0;
}

}  // namespace owserve

#endif
