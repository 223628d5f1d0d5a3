// Generated OfficeWriter documents for the benchmarks: deterministic, of a
// given size, each mix stressing a different part of the decoder.
#ifndef VUDIR_BENCH_DOCUMENTS_H
#define VUDIR_BENCH_DOCUMENTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vwbench {

enum class Mix {
  kProse,    // words and spaces, a paragraph end every 60 characters
  kToggles,  // short paragraphs, attribute toggles around every third word
  kTables,   // tab-separated cells, hanging-indent tabs, next-stop tabs
  kFormats,  // an in-text format line before every paragraph
  kRuns,     // short paragraphs between long runs of 0x00 and 0xFA
};

inline constexpr Mix kAllMixes[] = {Mix::kProse, Mix::kToggles, Mix::kTables, Mix::kFormats,
                                    Mix::kRuns};

const char* MixName(Mix mix);
bool MixFromName(const std::string& name, Mix* mix);

// Characters of a prose paragraph, before its paragraph end.
inline constexpr size_t kProseParagraph = 60;

// The text starts here; everything before is block 0 with the opening
// format line.
inline constexpr size_t kTextStart = 512;

struct Document {
  Mix mix;
  std::vector<uint8_t> bytes;  // the whole file; the text ends with its last byte
  uint64_t paragraphs = 0;     // paragraph ends in the text
};

// What every benchmark decodes unless told otherwise, so that figures from
// different runs are of the same bytes.
inline constexpr uint64_t kDefaultSeed = 0x5EED;

// A document of at least `size` bytes (a little more: it ends with a whole
// paragraph), whose text lies in block 1 and on, outside the marked region;
// the same `seed` makes the same words.
Document MakeDocument(Mix mix, size_t size, uint64_t seed = kDefaultSeed);

}  // namespace vwbench

#endif
