// owconv's exit statuses, which the batches return and the C library's
// batch in pieces reports as owconv would.
#ifndef VUDIR_HOST_BATCH_EXIT_STATUS_H
#define VUDIR_HOST_BATCH_EXIT_STATUS_H

namespace vwbatch {

enum ExitStatus { kAllConverted = 0, kSomeFailed = 1, kUsage = 2 };

}  // namespace vwbatch

#endif
