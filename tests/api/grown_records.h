// vwhost.h's caller-allocated records as a later version may grow them:
// this version's fields first, then one more. A program built against
// such a header meets today's library, and today's program meets a
// library built with them.
#ifndef VUDIR_TESTS_API_GROWN_RECORDS_H
#define VUDIR_TESTS_API_GROWN_RECORDS_H

#include <stdint.h>
#include <vudir/vwhost.h>

typedef struct grown_result {
  vwhost_result today;
  uint64_t added;
} grown_result;

typedef struct grown_filter_info {
  vwhost_filter_info today;
  uint64_t added;
} grown_filter_info;

typedef struct grown_batch_counts {
  vwhost_batch_counts today;
  uint64_t added;
} grown_batch_counts;

#endif
