// One document from input file to finished output, as owconv makes it.
#ifndef VUDIR_HOST_CONVERT_CONVERT_H
#define VUDIR_HOST_CONVERT_CONVERT_H

#include <stdint.h>

#include <string>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/engine/filter.h"
#include "host/engine/save_record.h"
#include "host/engine/source.h"
#include "host/request/formats.h"
#include "host/request/request.h"
#include "host/request/result.h"

namespace vwengine {
struct Outcome;  // host/engine/session.h
}

namespace vwconvert {

using vwrequest::ConversionRequest;
using vwrequest::ConversionResult;
using vwrequest::Ending;
using vwrequest::Format;

// The most output one byte of input makes for `request` (the format
// table's bound, or laid-out text's), beside kFixedOutputBytes.
inline double MostBytesPerByte(const ConversionRequest& request) {
  if (request.format == Format::kText && request.layout) return vwrequest::kMostBytesPerByteLayout;
  return vwrequest::RowOf(request.format).mostBytesPerByte;
}

// How a decode that the engine ended ended: a sink that stopped it could
// not take the output.
Ending EndingOf(const vwengine::Outcome& outcome);

// Decodes `source` (named `name` on the command line) into `out` as it
// goes, through the writer of the chosen format (writers/). Where the
// result is not kept, whatever reached `out` is not a document and must
// not be kept. A file that does not look like a document (detect.h) is
// refused with nothing written, unless request.force. When `out` fails,
// decoding stops within one buffer (kOutputFailed).
ConversionResult ConvertSource(const vwengine::Filter& filter, const ConversionRequest& request,
                               const std::string& name, vwengine::Source& source, Output& out);

// The same for a file, the output kept in memory.
ConversionResult ConvertFile(const vwengine::Filter& filter, const ConversionRequest& request,
                             const std::string& input);

}  // namespace vwconvert

#endif
