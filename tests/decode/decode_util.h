// Helpers shared by the decoder's tests.
#ifndef VUDIR_TESTS_DECODE_DECODE_UTIL_H
#define VUDIR_TESTS_DECODE_DECODE_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/vwtest.h"

namespace vwtest {

// The lines a chunk begins with for plain state and the given stops.
inline std::vector<std::string> PlainPrologue(std::vector<unsigned> stops = {},
                                              unsigned spacing = 240) {
  std::vector<std::string> lines = {"Property 8 2 0 0", "Property 8 4 0 0", "Property 8 11 0 0",
                                    "Property 8 10 0 0", "Spacing 3 " + std::to_string(spacing) + " 0 0",
                                    "Property 13 0 0 0", "Property 12 1 0 0", "Property 21 0 0 0"};
  for (unsigned s : stops) lines.push_back("TabStop " + std::to_string(s * 144));
  lines.insert(lines.end(), {"Property 23 0 0 0", "CharHeight 24", "Font 1"});
  return lines;
}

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
