/*
 * Runs the service from its options to its exit status. Started with --worker, the same program
 * becomes one of the pool's workers instead. Otherwise it opens the listener, blocks the signals,
 * starts the pool and then the HTTP daemon, whose connection threads call Handle with the shared
 * Server. The main thread then only waits for signals, and on SIGTERM or SIGINT takes the parts
 * down, the pool last.
 */
#include "serve/serve.h"

#include <errno.h>
#include <microhttpd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/access_log.h"
#include "serve/listen.h"
#include "serve/options.h"
#include "serve/page_policy.h"
#include "serve/pool.h"
#include "serve/requests.h"
#include "serve/server.h"
#include "serve/shutdown.h"
#include "serve/watchdog.h"
#include "serve/worker.h"

namespace owserve {

int Serve(int argc, char** argv) {
  Server server;
  server.options = ParseOptions(argc, argv);
  // A reference, not a copy: what FitConnections changes in the options below is seen through o as
  // well.
  const Options& o = server.options;
  if (o.worker) return RunWorker(3, o.filter, o.limits);
  server.pagePolicy = PagePolicy();
  if (!FitConnections(&server.options)) return 1;

  // Where to listen: the service manager's socket when it started us with
  // one, else --listen's.
  Listener listener;
  std::string error;
  // False with an empty error means no socket was handed over, and only then is --listen opened.
  // False with an error ends the start.
  if (ListenerFromServiceManager(&listener, &error)) {
    if (o.listenGiven) Usage("--listen with a socket from the service manager: give one of them");
  } else if (!error.empty() || !OpenListener(o.listen, &listener, &error)) {
    fprintf(stderr, "owconv serve: %s\n", error.c_str());
    return 1;
  }

  // Signals are taken by sigwait below; every thread started from here on
  // inherits the mask, so none is interrupted by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection its client has closed then fails with EPIPE instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  char program[4096];
  // readlink adds no ending null, so one byte is kept free for the one set below.
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) {
    fprintf(stderr, "owconv serve: cannot find its own program\n");
    return 1;
  }
  program[n] = 0;
  server.pool = std::make_unique<Pool>(
      program,
      std::vector<std::string>{"serve", "--worker", "--filter", o.filter, "--worker-memory",
                               std::to_string(o.limits.addressSpace), "--max-output",
                               std::to_string(o.limits.packageBytes)},
      o.workers, o.queue);
  // The workers start first, so if they fail StartListening is not called.
  if (!server.pool->Start(&error) || !StartListening(&listener, &error)) {
    fprintf(stderr, "owconv serve: %s\n", error.c_str());
    CloseListener(&listener, true);
    return 1;
  }
  MHD_Daemon* daemon = MHD_start_daemon(
      // poll, not select: a connection's descriptor may be past FD_SETSIZE.
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, &Handle, &server, MHD_OPTION_LISTEN_SOCKET, listener.fd,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(o.timeout), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(o.maxConnections + kLeavingConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(o.maxConnectionsPerClient),
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, &server, MHD_OPTION_NOTIFY_CONNECTION, &Connected,
      &server, MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "owconv serve: cannot serve on %s: %s\n", listener.where.c_str(),
            strerror(errno));
    CloseListener(&listener, true);
    return 1;
  }
  std::thread watchdog(&Watch, &server);
  fprintf(stderr, "owconv serve: listening on %s with %d workers\n", listener.where.c_str(),
          o.workers);
  for (;;) {
    int sig;
    // On failure sig is not set, so it must not be read.
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGHUP) {
      fprintf(stderr, "owconv serve: SIGHUP: replacing the workers\n");
      server.pool->Reload();
      continue;
    }
    break;
  }
  // Requests still in flight may need a worker, so the pool stays up until this has returned.
  StopServing(&server, daemon);
  // The daemon has closed the socket; a socket file of ours goes too.
  CloseListener(&listener, false);
  {
    // Set under the mutex, so that a waiter cannot test the flag, miss the notify and sleep on.
    std::lock_guard<std::mutex> lock(server.peersMutex);
    server.watchDone = true;
  }
  server.watch.notify_one();
  watchdog.join();
  server.pool->Stop();
  fprintf(stderr, "owconv serve: stopped\n");
  return 0;
}

}  // namespace owserve
