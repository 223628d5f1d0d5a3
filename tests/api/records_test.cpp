// The header's version and its records that carry their size: a program
// and a library built against headers of different versions still agree
// on what each record holds, and nothing is written past its end.
#include <gtest/gtest.h>
#include <string.h>
#include <vudir/vwhost.h>

#include <string>

#include "host/api/records.h"
#include "tests/api/api_test.h"
#include "tests/api/grown_records.h"

namespace {

using apitest::TheFilter;

constexpr uint64_t kUntouched = 0x5a5a5a5a5a5a5a5aull;

TEST(Version, TheHeadersMacrosAreTheLibrarysVersion) {
  EXPECT_STREQ(vwhost_version(), VWHOST_VERSION_STRING);
  EXPECT_EQ(std::to_string(VWHOST_VERSION_MAJOR) + "." + std::to_string(VWHOST_VERSION_MINOR) +
                "." + std::to_string(VWHOST_VERSION_PATCH),
            VWHOST_VERSION_STRING);
  EXPECT_EQ(VWHOST_VERSION_NUMBER,
            VWHOST_VERSION_MAJOR * 10000 + VWHOST_VERSION_MINOR * 100 + VWHOST_VERSION_PATCH);
}

// A refusal fills a result as long as its struct_size says: a later
// program's longer record keeps its own field, one shorter than this
// version's is left alone, and the call returns its status either way.
TEST(Records, AResultIsWrittenAsFarAsItsSizeSays) {
  vwhost_options* options = vwhost_options_new();
  ASSERT_NE(options, nullptr);
  const struct {
    const char* name;
    size_t size;
    bool written;
  } cases[] = {
      {"this version's", sizeof(vwhost_result), true},
      {"a later version's", sizeof(grown_result), true},
      {"unset", 0, false},
      {"shorter than this version's", sizeof(vwhost_result) - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grown_result record;
    memset(&record, 'x', sizeof record);
    record.today.struct_size = c.size;
    record.added = kUntouched;
    EXPECT_EQ(vwhost_options_set_format(options, "nope", &record.today), VWHOST_BAD_ARGUMENT);
    if (c.written) {
      EXPECT_EQ(record.today.status, VWHOST_BAD_ARGUMENT);
      EXPECT_EQ(std::string(record.today.message).find("unknown format"), 0u)
          << record.today.message;
      EXPECT_EQ(record.today.struct_size, c.size);
    } else {
      EXPECT_EQ(record.today.message[0], 'x');
    }
    EXPECT_EQ(record.added, kUntouched);
  }
  vwhost_options_free(options);
}

TEST(Records, FilterInfoIsWrittenAsFarAsItsSizeSays) {
  grown_filter_info info;
  memset(&info, 0, sizeof info);
  info.today.struct_size = sizeof info;
  info.added = kUntouched;
  ASSERT_EQ(vwhost_filter_get_info(TheFilter(), &info.today), VWHOST_OK);
  EXPECT_STRNE(info.today.format, "");
  EXPECT_GT(info.today.save_size, 0u);
  EXPECT_EQ(info.added, kUntouched);

  memset(&info, 'x', sizeof info);
  info.today.struct_size = sizeof info.today - 1;
  EXPECT_EQ(vwhost_filter_get_info(TheFilter(), &info.today), VWHOST_BAD_ARGUMENT);
  EXPECT_EQ(info.today.path[0], 'x');
}

// Counts are read as far as their size says, the fields past it as 0:
// what an older program's shorter record would hold there is not its.
TEST(Records, CountsAreReadAsFarAsTheirSizeSays) {
  grown_batch_counts counts{{sizeof counts, 12, 1, 3, 3u << 20}, kUntouched};
  char line[128];
  vwhost_batch_progress_line(&counts.today, 2, line, sizeof line);
  EXPECT_EQ(std::string(line).find("12 converted, 1 failed, 3 skipped; 3.0 MiB"), 0u) << line;

  counts.today.struct_size = offsetof(vwhost_batch_counts, bytes);
  vwhost_batch_progress_line(&counts.today, 2, line, sizeof line);
  EXPECT_EQ(std::string(line).find("12 converted, 1 failed, 3 skipped; 0.0 MiB"), 0u) << line;
}

// A library whose records grew writes a program's record of today's size
// as far as today's fields, and reads the program's counts with the new
// field 0, as the library's own copying does it.
TEST(Records, AGrownLibraryWritesTodaysRecordAsFarAsItsEnd) {
  grown_result full{VWHOST_RESULT_INIT, 42};
  full.today.status = VWHOST_DECODE_FAILED;
  strcpy(full.today.message, "said");
  struct {
    vwhost_result record;
    uint64_t after;
  } caller{VWHOST_RESULT_INIT, kUntouched};
  ASSERT_TRUE(vwapi::CopyOut(full, &caller.record, vwapi::kResultFirstSize));
  EXPECT_EQ(caller.record.struct_size, sizeof(vwhost_result));
  EXPECT_EQ(caller.record.status, VWHOST_DECODE_FAILED);
  EXPECT_STREQ(caller.record.message, "said");
  EXPECT_EQ(caller.after, kUntouched);

  struct {
    vwhost_batch_counts record;
    uint64_t after;
  } counts{{sizeof(vwhost_batch_counts), 12, 1, 3, 7}, kUntouched};
  const grown_batch_counts read = vwapi::CopyIn<grown_batch_counts>(&counts.record);
  EXPECT_EQ(read.today.struct_size, sizeof read);
  EXPECT_EQ(read.today.converted, 12u);
  EXPECT_EQ(read.today.bytes, 7u);
  EXPECT_EQ(read.added, 0u);
}

}  // namespace
