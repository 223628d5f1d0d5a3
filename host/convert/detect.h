// Whether a file looks like an OfficeWriter document before anything of
// it is converted. The file has no mark of its kind, and the filter reads
// anything to some end, so garbage in would be garbage out with status 0;
// this looks at the file as the filter will and refuses what is not
// plausibly one. The rule and the rates it was measured at are in the
// README (Detection).
#ifndef VUDIR_HOST_CONVERT_DETECT_H
#define VUDIR_HOST_CONVERT_DETECT_H

#include <stddef.h>
#include <stdint.h>

#include "host/engine/source.h"

namespace vwconvert {

// What the opening format line's columns and the first kSampleBytes of
// the text hold, the text read as the filter reads it: an operand after 0x01 or 0x9F is part of its
// code, an in-text format line is skipped to its end, a block's end jumps to the next block and the
// end of the text ends the sample.
struct Sample {
  static constexpr size_t kSampleBytes = size_t{64} << 10;
  bool openingLine = false;  // the opening format line ends in block 0
  bool knownMagic = false;   // it starts as a program, an archive, a picture does
  bool anyText = false;      // the file goes on past block 0
  size_t bytes = 0;          // looked at
  size_t meaningless = 0;    // bytes the filter passes over without meaning
  size_t runs = 0;           // bytes of 0x00 and 0xFA runs, which it skips
  size_t text = 0;           // printable characters and spaces
};

// Of the bytes looked at, at most this share may be without meaning: our documents have up to 8 %
// (a test document of every byte value), compressed data and random bytes about 55 %.
inline constexpr double kMostMeaningless = 1.0 / 8;

Sample TakeSample(vwengine::Source& source);
// A format line ends in block 0, there is text after it, the share of
// bytes without meaning is at most kMostMeaningless, and the file does not
// open with another kind's mark.
bool LooksLikeDocument(const Sample& sample);

}  // namespace vwconvert

#endif
