/*
 * Turns serve's command line into an Options value and fits the connection limit to the
 * descriptors the process may open. ParseOptions loops over getopt_long, passes numbers through
 * Count or Size, then fills in the filter and worker count left unset. Wrong usage ends the
 * process in Usage, so a caller gets only accepted values. FitConnections must run after the
 * worker count is settled, since its sum adds one descriptor per worker.
 */
#include "serve/options.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line.h"
#include "host/engine/filter.h"
#include "host/request/request.h"
#include "options/getopt_table.h"
#include "options/render.h"
#include "serve/descriptors.h"

namespace owserve {
namespace {

// Counts and sizes go through the request's parsers, so that serve takes
// and refuses them as owconv does, in the same words.
int Count(const char* text, int low, int high, const char* name) {
  // Usage does not return, so the narrowing below is reached only with an accepted count, whose
  // bounds are themselves ints.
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

// Looked up at compile time, which lets an option's name stand as a case label; two cases with the
// same code would not compile.
consteval int Code(std::string_view name) {
  return owconv::options::CodeOf(owconv::options::kServeOptions, name);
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
    // needs(0) is the fixed share, so what is left above it is divided by the cost of one
    // connection. The test keeps the unsigned subtraction from wrapping and the result from
    // falling under 1. As limit is below needs(wanted) here, the quotient stays below wanted.
    const uint64_t fit =
        limit > needs(1) ? (limit - needs(0)) / kDescriptorsPerConnection : uint64_t{1};
    o->maxConnections = static_cast<int>(fit);
  }
  // With room for 100 connections in all, the default of 256 per client becomes 100.
  o->maxConnectionsPerClient = std::min(o->maxConnectionsPerClient, o->maxConnections);
  return true;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  static const std::vector<option> longs =
      owconv::options::LongOptionsOf(owconv::options::kServeOptions);
  static const std::string letters =
      owconv::options::ShortOptionsOf(owconv::options::kServeOptions);
  opterr = 0;
  // getopt_long is handed argv + 1, so "serve" stands where it expects the program's name.
  optind = 1;
  for (int c;
       (c = getopt_long(argc - 1, argv + 1, letters.c_str(), longs.data(), nullptr)) != -1;) {
    switch (c) {
      case Code("listen"): {
        const vwrequest::Refusal why = ParseListen(optarg, &o.listen);
        if (!why.empty()) Usage("invalid --listen: " + why);
        o.listenGiven = true;
        break;
      }
      case Code("workers"): o.workers = Count(optarg, 1, kMostWorkers, "--workers"); break;
      case Code("max-bytes"): o.maxBytes = Size(optarg, "--max-bytes"); break;
      case Code("timeout"): o.timeout = Count(optarg, 1, kMostSeconds, "--timeout"); break;
      case Code("header-timeout"):
        o.headerTimeout = Count(optarg, 1, kMostSeconds, "--header-timeout");
        break;
      case Code("min-rate"): o.minRate = Size(optarg, "--min-rate"); break;
      // Zero is accepted: a Pool with queue 0 refuses at once when no worker is free.
      case Code("queue"): o.queue = Count(optarg, 0, kMostQueue, "--queue"); break;
      case Code("worker-memory"): o.limits.addressSpace = Size(optarg, "--worker-memory"); break;
      case Code("max-output"): o.limits.packageBytes = Size(optarg, "--max-output"); break;
      case Code("max-connections"):
        o.maxConnections = Count(optarg, 1, kMostConnections, "--max-connections");
        break;
      case Code("max-connections-per-client"):
        o.maxConnectionsPerClient =
            Count(optarg, 1, kMostConnections, "--max-connections-per-client");
        break;
      case Code("filter"): o.filter = optarg; break;
      case Code("worker"): o.worker = true; break;
      case Code("bench-floor"): o.floor = true; break;
      case 'h': fputs(ServeHelpText().c_str(), stdout); exit(0);
      // optind counts from argv + 1 and has moved past the option, so the same index in argv
      // itself is the option just read.
      case ':': Usage(std::string("option '") + argv[optind] + "' needs a value");
      default: Usage(std::string("unknown option '") + argv[optind] + "'");
    }
  }
  if (optind != argc - 1) Usage("serve takes no file names");
  // An empty --filter counts as none given, and so does an empty OWCONV_FILTER.
  if (o.filter.empty()) {
    const char* fromEnvironment = getenv("OWCONV_FILTER");
    o.filter =
        fromEnvironment && *fromEnvironment ? fromEnvironment : vwengine::DefaultFilterPath();
  }
  // hardware_concurrency may return 0 when it cannot tell; one worker is used then.
  if (o.workers == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    o.workers = cores ? static_cast<int>(cores) : 1;
  }
  return o;
}

}  // namespace owserve
