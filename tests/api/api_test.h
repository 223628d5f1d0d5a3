// What the C library's tests share: the default filter, owconv's reviewed
// outputs (tests/owconv/golden), read functions, and conversions
// collected into strings.
#ifndef VUDIR_TESTS_API_API_TEST_H
#define VUDIR_TESTS_API_API_TEST_H

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <vudir/vwhost.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace apitest {

inline vwhost_filter* TheFilter() {
  static vwhost_filter* const filter = [] {
    vwhost_result result = VWHOST_RESULT_INIT;
    vwhost_filter* f = vwhost_filter_open(nullptr, &result);
    if (f == nullptr) ADD_FAILURE() << result.message;
    return f;
  }();
  return filter;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string Golden(const std::string& example, const std::string& view) {
  return ReadFile(std::string(VUDIR_SOURCE_DIR) + "/tests/owconv/golden/" + example + "." + view);
}

inline int Append(void* opaque, const void* data, size_t size) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), size);
  return 0;
}

// A read function that hands out a file's bytes `step` at a time, and
// fails once `failAt` bytes have gone.
struct Reader {
  std::string bytes;
  size_t at = 0, step = 0, failAt = SIZE_MAX;
  static ptrdiff_t Read(void* opaque, void* buffer, size_t size) {
    Reader& r = *static_cast<Reader*>(opaque);
    if (r.at >= r.failAt) return -1;
    size_t n = std::min({size, r.step, r.bytes.size() - r.at, r.failAt - r.at});
    memcpy(buffer, r.bytes.data() + r.at, n);
    r.at += n;
    return static_cast<ptrdiff_t>(n);
  }
};

using Options = std::unique_ptr<vwhost_options, decltype(&vwhost_options_free)>;
using Source = std::unique_ptr<vwhost_source, decltype(&vwhost_source_close)>;

// Options for one of the golden files' views: txt, layout.txt, html, ...
inline Options ForView(const std::string& view) {
  Options options(vwhost_options_new(), vwhost_options_free);
  const std::string format = view == "txt" || view == "layout.txt" ? "text" : view;
  EXPECT_EQ(vwhost_options_set_format(options.get(), format.c_str(), nullptr), VWHOST_OK) << view;
  vwhost_options_set_layout(options.get(), view == "layout.txt");
  return options;
}

struct Converted {
  vwhost_status status;
  vwhost_result result = VWHOST_RESULT_INIT;
  std::string out;
};

inline Converted Convert(vwhost_source* source, const vwhost_options* options) {
  Converted c;
  c.status = vwhost_convert(TheFilter(), source, options, Append, &c.out, &c.result);
  EXPECT_EQ(c.status, c.result.status);
  return c;
}

// Calls that the library must refuse with VWHOST_BAD_ARGUMENT, each
// saying why in `result` (its message starting with `message`).
struct Refusal {
  const char* name;
  std::function<vwhost_status()> call;
  const char* message;
};

inline void ExpectRefused(const std::vector<Refusal>& cases, vwhost_result& result) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const vwhost_result fresh = VWHOST_RESULT_INIT;
    result = fresh;
    EXPECT_EQ(c.call(), VWHOST_BAD_ARGUMENT);
    EXPECT_EQ(result.status, VWHOST_BAD_ARGUMENT);
    EXPECT_EQ(std::string(result.message).find(c.message), 0u) << result.message;
  }
}

// The golden files name the examples as owconv was given them, relative
// to the source tree.
class InSourceTree : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chdir(VUDIR_SOURCE_DIR), 0); }
};

}  // namespace apitest

#endif
