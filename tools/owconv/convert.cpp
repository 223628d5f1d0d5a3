#include "convert.h"

#include "document.h"
#include "host/engine/session.h"
#include "raw.h"
#include "render.h"
#include "stream.h"

namespace owconv {

namespace {

using Stops = vwhost::DriveOptions::Stops;

template <bool kLayout>
vwhost::Outcome Text(const vwhost::Filter& filter, const Settings& settings, vwhost::Source& source,
                     vwhost::DriveOptions options, Output& out) {
  TextWriter<kLayout> writer(*settings.codepage, out);
  options.stops = Stops::kWhenAsked;
  const vwhost::Outcome outcome = vwhost::Convert(filter, source, writer, options);
  writer.Finish();
  return outcome;
}

// The file has no mark of its kind; what sets a document apart is a
// format line that opens it and ends inside the first block, before the
// text. A format line ends at 0x11 or at its 251st tab marker (0x10).
bool OpensWithFormatLine(vwhost::Source& source) {
  constexpr size_t kFirstBlock = 512;
  constexpr int kLineEnd = 0x11, kTabMarker = 0x10, kMaxMarkers = 251;
  unsigned char block[kFirstBlock];
  const size_t n = source.Peek(0, block, sizeof block);
  int markers = 0;
  for (size_t i = 0; i < n; ++i) {
    if (block[i] == kLineEnd || (block[i] == kTabMarker && ++markers == kMaxMarkers)) return true;
  }
  return false;
}

// Decodes without keeping anything, to learn how the document ends.
class Discard final : public vwhost::Sink {};

bool Keeps(const Settings& settings, const vwhost::Outcome& outcome) {
  return outcome.end == vwhost::Outcome::End::kProperly ||
         (outcome.end == vwhost::Outcome::End::kEarly && !settings.strict);
}

}  // namespace

Converted ConvertSource(const vwhost::Filter& filter, const Settings& settings,
                        const std::string& name, vwhost::Source& source, Output& out) {
  const RenderContext context{name == "-" ? "standard input" : name, settings.codepage->Name()};
  const Codepage& codepage = *settings.codepage;
  vwhost::DriveOptions options;
  options.from = settings.from;

  // A file that fails the test above may still be one the filter reads to
  // its end, and that is a document; if it is not, none of what decoding
  // it makes must reach the output, which may be one that cannot be taken
  // back. So such a file is decoded once for nothing first.
  if (!settings.from && !OpensWithFormatLine(source)) {
    Discard discard;
    vwhost::DriveOptions dry = options;
    dry.stops = Stops::kWhenAsked;
    const vwhost::Outcome trial = vwhost::Convert(filter, source, discard, dry);
    if (trial.end != vwhost::Outcome::End::kProperly) {
      Converted result;
      result.message = trial.end == vwhost::Outcome::End::kEarly ? "is not an OfficeWriter document"
                                                                 : trial.message;
      return result;
    }
  }

  vwhost::Outcome outcome;
  switch (settings.format) {
    case Format::kText:
      outcome = settings.layout ? Text<true>(filter, settings, source, options, out)
                                : Text<false>(filter, settings, source, options, out);
      break;
    case Format::kHtml: {
      HtmlWriter html(context, out);
      DocumentAssembler sink(codepage, &html);
      options.stops = Stops::kWhenAsked;
      outcome = vwhost::Convert(filter, source, sink, options);
      sink.Finish();
      if (Keeps(settings, outcome)) html.End();
      break;
    }
    case Format::kIndex: {
      IndexWriter index(out);
      DocumentAssembler sink(codepage, &index);
      outcome = vwhost::Convert(filter, source, sink, options);
      sink.Finish();
      break;
    }
    case Format::kJson: {
      // The object's first members say how the document ended, so the
      // whole of it is known before the first byte.
      DocumentAssembler sink(codepage);
      outcome = vwhost::Convert(filter, source, sink, options);
      Document doc = sink.Finish();
      doc.endOffset = outcome.offset;
      if (Keeps(settings, outcome)) out.Put(RenderJson(doc, context));
      break;
    }
    case Format::kRaw: {
      // Every chunk's announcements are part of this view, so the filter
      // stops wherever it can, as a host recording places makes it.
      RawSink sink(codepage, &out);
      outcome = vwhost::Convert(filter, source, sink, options);
      sink.Finish();
      break;
    }
  }

  Converted result;
  result.ok = outcome.end == vwhost::Outcome::End::kProperly;
  result.message = outcome.message;
  result.hasOutput = Keeps(settings, outcome);
  return result;
}

Converted ConvertFile(const vwhost::Filter& filter, const Settings& settings,
                      const std::string& input) {
  Converted result;
  std::string error;
  std::unique_ptr<vwhost::Source> source = vwhost::Source::Open(input, &error);
  if (!source) {
    result.message = error;
    return result;
  }
  Output out;
  result = ConvertSource(filter, settings, input, *source, out);
  if (result.hasOutput) result.output = out.Take();
  return result;
}

}  // namespace owconv
