#include "host/convert/convert.h"

#include "host/convert/detect.h"
#include "host/convert/writers/html_writer.h"
#include "host/convert/writers/index_writer.h"
#include "host/convert/writers/json_writer.h"
#include "host/convert/writers/md_writer.h"
#include "host/convert/writers/raw_writer.h"
#include "host/convert/writers/text_writer.h"
#include "host/engine/session.h"

namespace owconv {

namespace {

using Stops = vwhost::DriveOptions::Stops;
using End = vwhost::Outcome::End;

bool Keeps(const Settings& settings, const vwhost::Outcome& outcome) {
  return outcome.end == End::kProperly || (outcome.end == End::kEarly && !settings.strict);
}

std::optional<uint64_t> EndedEarlyAt(const vwhost::Outcome& outcome) {
  if (outcome.end == End::kProperly) return std::nullopt;
  return outcome.offset;
}

template <bool kLayout>
vwhost::Outcome Text(const vwhost::Filter& filter, const Settings& settings, vwhost::Source& source,
                     vwhost::DriveOptions options, Output& out) {
  TextWriter<kLayout> writer(*settings.codepage, out);
  options.stops = Stops::kWhenAsked;
  const vwhost::Outcome outcome = vwhost::Convert(filter, source, writer, options);
  writer.Finish();
  return outcome;
}

// The views whose end says how the document ended.
template <class Writer>
vwhost::Outcome Page(const vwhost::Filter& filter, const Settings& settings, vwhost::Source& source,
                     vwhost::DriveOptions options, PageInfo page, Output& out) {
  Writer writer(*settings.codepage, std::move(page), out);
  const vwhost::Outcome outcome = vwhost::Convert(filter, source, writer, options);
  if (Keeps(settings, outcome)) writer.Finish(EndedEarlyAt(outcome));
  return outcome;
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) return f.format;
  }
  return std::nullopt;
}

const char* Name(Format format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.name;
  }
  return "";
}

const char* Extension(Format format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.extension;
  }
  return "";
}

Converted ConvertSource(const vwhost::Filter& filter, const Settings& settings,
                        const std::string& name, vwhost::Source& source, Output& out) {
  // A resumed decode starts inside the text; the file's opening was
  // looked at when the record was made.
  if (!settings.force && !settings.from && !LooksLikeDocument(TakeSample(source))) {
    Converted refused;
    refused.message = "is not an OfficeWriter document";
    refused.refused = true;
    return refused;
  }

  PageInfo page{name == "-" ? "standard input" : name, std::string(settings.codepage->Name())};
  vwhost::DriveOptions options;
  options.from = settings.from;
  vwhost::Outcome outcome;
  switch (settings.format) {
    case Format::kText:
      outcome = settings.layout ? Text<true>(filter, settings, source, options, out)
                                : Text<false>(filter, settings, source, options, out);
      break;
    case Format::kHtml:
      options.stops = Stops::kWhenAsked;
      outcome = Page<HtmlWriter>(filter, settings, source, options, std::move(page), out);
      break;
    case Format::kMarkdown:
      options.stops = Stops::kWhenAsked;
      outcome = Page<MarkdownWriter>(filter, settings, source, options, std::move(page), out);
      break;
    case Format::kJson:
      // Every paragraph says where decoding can resume at it.
      outcome = Page<JsonWriter>(filter, settings, source, options, std::move(page), out);
      break;
    case Format::kIndex: {
      // Every place decoding can resume at: the filter stops wherever it can.
      IndexWriter writer(out);
      outcome = vwhost::Convert(filter, source, writer, options);
      break;
    }
    case Format::kRaw: {
      RawWriter writer(*settings.codepage, out);
      options.stops = Stops::kWhenAsked;
      outcome = vwhost::Convert(filter, source, writer, options);
      break;
    }
  }

  Converted result;
  result.ok = outcome.end == End::kProperly;
  result.message = outcome.message;
  if (outcome.end == End::kEarly) result.endedEarlyAt = outcome.offset;
  result.outputFailed = outcome.end == End::kStopped || out.Failed();
  result.hasOutput = Keeps(settings, outcome) && !result.outputFailed;
  // The output's own error says it better, where the caller reports it.
  if (result.outputFailed) result.message.clear();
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
