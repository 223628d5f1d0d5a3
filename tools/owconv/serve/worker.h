// A conversion worker: a process of its own that loads the filter and
// converts one job at a time for the server, so a filter that crashes,
// hangs or runs out of memory costs only the request it was decoding.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_WORKER_H
#define VUDIR_TOOLS_OWCONV_SERVE_WORKER_H

#include <stdint.h>

#include <string>

namespace owserve {

// The address space a worker may take by default (RLIMIT_AS,
// --worker-memory): a document's conversion streams, so this is the
// filter's and the writers' buffers with a wide margin, and a runaway
// allocation ends the worker instead of the machine's memory.
inline constexpr uint64_t kWorkerAddressSpace = uint64_t{1} << 30;
// The largest package (ODT, DOCX) a worker writes by default
// (--max-output); a package is kept in a temporary file until it is sent.
inline constexpr uint64_t kMostPackageBytes = uint64_t{256} << 20;

struct WorkerLimits {
  uint64_t addressSpace = kWorkerAddressSpace;
  uint64_t packageBytes = kMostPackageBytes;
};

// Serves jobs on `socket` until it closes; returns the exit status.
int RunWorker(int socket, const std::string& filterPath, const WorkerLimits& limits);

}  // namespace owserve

#endif
