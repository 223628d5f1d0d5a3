#include "convert.h"

#include "document.h"
#include "host/engine/session.h"
#include "raw.h"
#include "render.h"

namespace owconv {

namespace {

std::string Render(const Settings& settings, const Document& doc, const std::string& input) {
  const RenderContext context{input == "-" ? "standard input" : input, settings.codepage->Name()};
  switch (settings.format) {
    case Format::kText: return RenderText(doc, settings.layout);
    case Format::kHtml: return RenderHtml(doc, context);
    case Format::kJson: return RenderJson(doc, context);
    case Format::kIndex: return RenderIndex(doc);
    case Format::kRaw: break;
  }
  return {};
}

}  // namespace

Converted ConvertFile(const vwhost::Filter& filter, const Settings& settings,
                      const std::string& input) {
  Converted result;
  std::string error;
  std::unique_ptr<vwhost::Source> source = vwhost::Source::Open(input, &error);
  if (!source) {
    result.message = error;
    return result;
  }
  vwhost::DriveOptions options;
  options.from = settings.from;

  vwhost::Outcome outcome;
  if (settings.format == Format::kRaw) {
    RawSink sink(*settings.codepage);
    outcome = vwhost::Convert(filter, *source, sink, options);
    result.output = sink.Take();
  } else {
    DocumentAssembler sink(*settings.codepage);
    outcome = vwhost::Convert(filter, *source, sink, options);
    Document doc = sink.Finish();
    doc.endOffset = outcome.offset;
    result.output = Render(settings, doc, input);
  }

  result.ok = outcome.end == vwhost::Outcome::End::kProperly;
  result.message = outcome.message;
  result.hasOutput = result.ok || (outcome.end == vwhost::Outcome::End::kEarly && !settings.strict);
  if (!result.hasOutput) result.output.clear();
  return result;
}

}  // namespace owconv
