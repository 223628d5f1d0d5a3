// A conversion worker: a process of its own that loads the filter and
// converts one job at a time for the server, so a filter that crashes,
// hangs or runs out of memory costs only the request it was decoding.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_WORKER_H
#define VUDIR_TOOLS_OWCONV_SERVE_WORKER_H

#include <string>

namespace owserve {

// The address space a worker may take (RLIMIT_AS): a document's
// conversion streams, so this is the filter's and the writers' buffers
// with a wide margin, and a runaway allocation ends the worker instead of
// the machine's memory.
inline constexpr unsigned long long kWorkerAddressSpace = 1ull << 30;

// Serves jobs on `socket` until it closes; returns the exit status.
int RunWorker(int socket, const std::string& filterPath);

}  // namespace owserve

#endif
