// Helpers shared by the decoder's tests.
#ifndef VUDIR_TESTS_DECODE_DECODE_UTIL_H
#define VUDIR_TESTS_DECODE_DECODE_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vwtest.h"

namespace vwtest {

// The lines after a chunk's prologue, which ends with its font line.
inline std::vector<std::string> AfterPrologue(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Font ", 0) == 0) return {lines.begin() + i + 1, lines.end()};
  }
  ADD_FAILURE() << "no prologue in the calls";
  return lines;
}

}  // namespace vwtest

#endif
