#include "serve/options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <thread>

#include "command_line.h"
#include "host/engine/filter.h"
#include "host/request/request.h"
#include "options/render.h"
#include "serve/descriptors.h"

namespace owserve {
namespace {

// Counts and sizes go through the request's parsers, so that serve takes
// and refuses them as owconv does, in the same words.
int Count(const char* text, int low, int high, const char* name) {
  uint64_t count = 0;
  const vwrequest::Refusal why = vwrequest::ParseCount(text, low, high, &count);
  if (!why.empty()) Usage(std::string("invalid ") + name + ": " + why);
  return static_cast<int>(count);
}

uint64_t Size(const char* text, const char* name) {
  uint64_t size = 0;
  const vwrequest::Refusal why = vwrequest::ParseSize(text, &size);
  if (!why.empty()) Usage(std::string("invalid ") + name + ": " + why);
  return size;
}

}  // namespace

std::string ServeHelpText() {
  return owconv::options::ServeHelp();
}

[[noreturn]] void Usage(const std::string& message) {
  fprintf(stderr, "owconv serve: %s\nTry 'owconv serve --help' for more information.\n",
          message.c_str());
  exit(2);
}

bool FitConnections(Options* o) {
  const auto needs = [&](uint64_t connections) {
    return kDescriptorsPerConnection * (connections + kLeavingConnections) + kDescriptorsBesides +
           static_cast<uint64_t>(o->workers);
  };
  const uint64_t wanted = o->maxConnections > 0 ? o->maxConnections : kDefaultConnections;
  const uint64_t limit = RaiseDescriptorLimit(needs(wanted));
  if (limit >= needs(wanted)) {
    o->maxConnections = static_cast<int>(wanted);
  } else if (o->maxConnections > 0) {
    fprintf(stderr,
            "owconv serve: --max-connections %d needs %llu descriptors; this process may "
            "open %llu (ulimit -n)\n",
            o->maxConnections, static_cast<unsigned long long>(needs(wanted)),
            static_cast<unsigned long long>(limit));
    return false;
  } else {
    const uint64_t fit =
        limit > needs(1) ? (limit - needs(0)) / kDescriptorsPerConnection : uint64_t{1};
    o->maxConnections = static_cast<int>(fit);
  }
  o->maxConnectionsPerClient = std::min(o->maxConnectionsPerClient, o->maxConnections);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  enum {
    kListen = 1,
    kWorkers,
    kMaxBytes,
    kTimeout,
    kHeaderTimeout,
    kMinRate,
    kQueue,
    kWorkerMemory,
    kMaxOutput,
    kMaxConnections,
    kMaxConnectionsPerClient,
    kFilter,
    kWorker,
    kFloor
  };
  const option longs[] = {
      {"listen", required_argument, nullptr, kListen},
      {"workers", required_argument, nullptr, kWorkers},
      {"max-bytes", required_argument, nullptr, kMaxBytes},
      {"timeout", required_argument, nullptr, kTimeout},
      {"header-timeout", required_argument, nullptr, kHeaderTimeout},
      {"min-rate", required_argument, nullptr, kMinRate},
      {"queue", required_argument, nullptr, kQueue},
      {"worker-memory", required_argument, nullptr, kWorkerMemory},
      {"max-output", required_argument, nullptr, kMaxOutput},
      {"max-connections", required_argument, nullptr, kMaxConnections},
      {"max-connections-per-client", required_argument, nullptr, kMaxConnectionsPerClient},
      {"filter", required_argument, nullptr, kFilter},
      {"worker", no_argument, nullptr, kWorker},
      {"bench-floor", no_argument, nullptr, kFloor},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt_long(argc - 1, argv + 1, "h", longs, nullptr)) != -1;) {
    switch (c) {
      case kListen: {
        const std::string value = optarg;
        const size_t colon = value.rfind(':');
        if (colon == std::string::npos) Usage("--listen takes HOST:PORT");
        o.host = value.substr(0, colon);
        o.port = Count(value.c_str() + colon + 1, 1, 65535, "--listen port");
        break;
      }
      case kWorkers: o.workers = Count(optarg, 1, kMostWorkers, "--workers"); break;
      case kMaxBytes: o.maxBytes = Size(optarg, "--max-bytes"); break;
      case kTimeout: o.timeout = Count(optarg, 1, kMostSeconds, "--timeout"); break;
      case kHeaderTimeout:
        o.headerTimeout = Count(optarg, 1, kMostSeconds, "--header-timeout");
        break;
      case kMinRate: o.minRate = Size(optarg, "--min-rate"); break;
      case kQueue: o.queue = Count(optarg, 0, kMostQueue, "--queue"); break;
      case kWorkerMemory: o.limits.addressSpace = Size(optarg, "--worker-memory"); break;
      case kMaxOutput: o.limits.packageBytes = Size(optarg, "--max-output"); break;
      case kMaxConnections:
        o.maxConnections = Count(optarg, 1, kMostConnections, "--max-connections");
        break;
      case kMaxConnectionsPerClient:
        o.maxConnectionsPerClient =
            Count(optarg, 1, kMostConnections, "--max-connections-per-client");
        break;
      case kFilter: o.filter = optarg; break;
      case kWorker: o.worker = true; break;
      case kFloor: o.floor = true; break;
      case 'h': fputs(ServeHelpText().c_str(), stdout); exit(0);
      default: Usage(std::string("unknown option ") + argv[optind]);
    }
  }
  if (optind != argc - 1) Usage("serve takes no file names");
  if (o.filter.empty()) {
    const char* fromEnvironment = getenv("OWCONV_FILTER");
    o.filter =
        fromEnvironment && *fromEnvironment ? fromEnvironment : vwengine::DefaultFilterPath();
  }
  if (o.workers == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    o.workers = cores ? static_cast<int>(cores) : 1;
  }
  return o;
}

}  // namespace owserve
