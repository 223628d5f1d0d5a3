// Everything a test of the filter needs.
#ifndef VUDIR_TESTS_SUPPORT_VWTEST_H
#define VUDIR_TESTS_SUPPORT_VWTEST_H

#include "testkit/doc_builder.h"
#include "tests/support/filter.h"
#include "tests/support/host_services.h"
#include "tests/support/memory_file.h"
#include "tests/support/recorder.h"
#include "tests/support/session.h"

#endif
