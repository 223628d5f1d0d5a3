#include "host/convert/convert.h"

#include "host/convert/detect.h"
#if VWCONVERT_ZIP
#include "host/convert/writers/document_writer.h"
#include "host/convert/writers/docx_writer.h"
#include "host/convert/writers/odt_writer.h"
#endif
#include "host/convert/writers/html_writer.h"
#include "host/convert/writers/index_writer.h"
#include "host/convert/writers/json_writer.h"
#include "host/convert/writers/md_writer.h"
#include "host/convert/writers/package_format.h"
#include "host/convert/writers/raw_writer.h"
#include "host/convert/writers/text_writer.h"
#include "host/engine/session.h"

namespace vwconvert {

namespace {

using Stops = vwengine::DriveOptions::Stops;
using End = vwengine::Outcome::End;

bool Keeps(const ConversionRequest& request, const vwengine::Outcome& outcome) {
  return outcome.end == End::kProperly || (outcome.end == End::kEarly && !request.strict);
}

std::optional<uint64_t> EndedEarlyAt(const vwengine::Outcome& outcome) {
  if (outcome.end == End::kProperly) return std::nullopt;
  return outcome.offset;
}

// What a format's writer is handed.
struct Run {
  const vwengine::Filter& filter;
  const ConversionRequest& request;
  vwengine::Source& source;
  vwengine::DriveOptions options;
  PageInfo page;
  Output& out;
  std::string problem;  // why a package could not be made, when the output was not at fault
};

template <bool kLayout>
vwengine::Outcome PlainText(Run& run) {
  TextWriter<kLayout> writer(*run.request.codepage, run.out);
  run.options.stops = Stops::kWhenAsked;
  const vwengine::Outcome outcome = vwengine::Convert(run.filter, run.source, writer, run.options);
  writer.Finish();
  return outcome;
}

vwengine::Outcome Text(Run& run) {
  return run.request.layout ? PlainText<true>(run) : PlainText<false>(run);
}

// The views whose end says how the document ended; `stops` says where the
// filter stops: every paragraph of JSON says where decoding can resume.
template <class Writer, Stops kStops>
vwengine::Outcome Page(Run& run) {
  Writer writer(*run.request.codepage, std::move(run.page), run.out);
  run.options.stops = kStops;
  const vwengine::Outcome outcome = vwengine::Convert(run.filter, run.source, writer, run.options);
  if (Keeps(run.request, outcome)) writer.Finish(EndedEarlyAt(outcome));
  return outcome;
}

// Every place decoding can resume at: the filter stops wherever it can.
vwengine::Outcome Index(Run& run) {
  IndexWriter writer(run.out);
  return vwengine::Convert(run.filter, run.source, writer, run.options);
}

vwengine::Outcome Raw(Run& run) {
  RawWriter writer(*run.request.codepage, run.out);
  run.options.stops = Stops::kWhenAsked;
  return vwengine::Convert(run.filter, run.source, writer, run.options);
}

// A package is written whole at the end.
template <class PackageKind>
vwengine::Outcome Package(Run& run) {
#if VWCONVERT_ZIP
  static const PackageKind format;
  DocumentWriter writer(format, *run.request.codepage, std::move(run.page), run.request.fonts,
                        vwrequest::PaperOf(run.request.paper.value_or(vwrequest::kPapers[0].paper)),
                        run.out);
  run.options.stops = Stops::kWhenAsked;
  const vwengine::Outcome outcome = vwengine::Convert(run.filter, run.source, writer, run.options);
  run.problem = writer.Problem();
  if (run.problem.empty() && Keeps(run.request, outcome))
    run.problem = writer.Finish(EndedEarlyAt(outcome));
  return outcome;
#else
  // Every surface refuses the request first (vwrequest::CheckFormatBuilt).
  run.problem = "this build makes no packages";
  return {};
#endif
}

#if !VWCONVERT_ZIP
struct OdtFormat {};
struct DocxFormat {};
#endif

// Each format's writer, beside its row of the format table.
struct WriterRow {
  Format format;
  vwengine::Outcome (*write)(Run& run);
};
constexpr WriterRow kWriters[] = {
    {Format::kText, &Text},
    {Format::kHtml, &Page<HtmlWriter, Stops::kWhenAsked>},
    {Format::kJson, &Page<JsonWriter, Stops::kEveryBreak>},
    {Format::kMarkdown, &Page<MarkdownWriter, Stops::kWhenAsked>},
    {Format::kOdt, &Package<OdtFormat>},
    {Format::kDocx, &Package<DocxFormat>},
    {Format::kRaw, &Raw},
    {Format::kIndex, &Index},
};
constexpr bool WritersInOrder() {
  if (std::size(kWriters) != std::size(vwrequest::kFormats)) return false;
  for (size_t i = 0; i < std::size(kWriters); ++i) {
    if (kWriters[i].format != vwrequest::kFormats[i].format) return false;
  }
  return true;
}
static_assert(WritersInOrder(), "a writer for every row of the format table, in its order");

}  // namespace

Ending EndingOf(const vwengine::Outcome& outcome) {
  switch (outcome.end) {
    case End::kProperly: return Ending::kComplete;
    case End::kEarly: return Ending::kEndedEarly;
    case End::kStopped: return Ending::kOutputFailed;
    case End::kFailed: break;
  }
  return Ending::kDecodeFailed;
}

ConversionResult ConvertSource(const vwengine::Filter& filter, const ConversionRequest& request,
                               const std::string& name, vwengine::Source& source, Output& out) {
  ConversionResult result;
  // A resumed decode starts inside the text; the file's opening was
  // looked at when the record was made.
  if (!request.force && !request.from && !LooksLikeDocument(TakeSample(source))) {
    result.ending = Ending::kNotADocument;
    result.message = "is not an OfficeWriter document";
    return result;
  }

  Run run{filter,
          request,
          source,
          {},
          {name == "-" ? "standard input" : name, std::string(request.codepage->Name())},
          out,
          {}};
  run.options.from = request.from;
  const vwengine::Outcome outcome = kWriters[static_cast<size_t>(request.format)].write(run);

  result.message = outcome.message;
  if (outcome.end == End::kEarly) result.endedAt = outcome.offset;
  const bool outputFailed = outcome.end == End::kStopped || out.Failed();
  result.kept = Keeps(request, outcome) && !outputFailed;
  if (!run.problem.empty() && !out.Failed()) {
    result.ending = Ending::kDecodeFailed;
    result.kept = false;
    result.message = run.problem;
  } else if (outputFailed) {
    // The output's own error says it better, where the caller reports it.
    result.ending = Ending::kOutputFailed;
    result.message.clear();
  } else {
    result.ending = EndingOf(outcome);
  }
  return result;
}

ConversionResult ConvertFile(const vwengine::Filter& filter, const ConversionRequest& request,
                             const std::string& input) {
  ConversionResult result;
  std::string error;
  std::unique_ptr<vwengine::Source> source = vwengine::Source::Open(input, &error);
  if (!source) {
    result.ending = Ending::kReadFailed;
    result.message = error;
    return result;
  }
  Output out;
  result = ConvertSource(filter, request, input, *source, out);
  if (result.kept) result.output = out.Take();
  return result;
}

}  // namespace vwconvert

// The build's fact, kept where the writers are built.
bool vwrequest::HasPackages() {
  return VWCONVERT_ZIP != 0;
}
