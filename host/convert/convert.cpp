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

#if VWCONVERT_ZIP
// A package is written whole at the end; `problem` says why it could not
// be, when the output was not at fault.
vwhost::Outcome Package(const PackageFormat& format, const vwhost::Filter& filter,
                        const Settings& settings, vwhost::Source& source,
                        vwhost::DriveOptions options, PageInfo page, Output& out,
                        std::string* problem) {
  DocumentWriter writer(format, *settings.codepage, std::move(page), settings.fonts, out);
  options.stops = Stops::kWhenAsked;
  const vwhost::Outcome outcome = vwhost::Convert(filter, source, writer, options);
  *problem = writer.Problem();
  if (problem->empty() && Keeps(settings, outcome)) *problem = writer.Finish(EndedEarlyAt(outcome));
  return outcome;
}
#endif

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

std::string SetFontFamily(Settings* settings, uint64_t number, std::string_view family) {
  if (number > kMaxFontNumber) {
    return "font numbers go from 0 to " + std::to_string(kMaxFontNumber);
  }
  if (family.empty() || family.size() > kMaxFontNameBytes) {
    return "a family name of 1 to " + std::to_string(kMaxFontNameBytes) + " bytes";
  }
  for (std::string_view rest = family; !rest.empty();) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(rest, &code);
    if (length == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      return "a family name is UTF-8 text without control characters";
    }
    rest.remove_prefix(length);
  }
  settings->fonts[static_cast<uint32_t>(number)] = std::string(family);
  return {};
}

bool HasZipFormats() {
  return VWCONVERT_ZIP != 0;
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
  std::string packageProblem;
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
    case Format::kOdt:
    case Format::kDocx: {
#if VWCONVERT_ZIP
      static const OdtFormat odt;
      static const DocxFormat docx;
      const PackageFormat& format =
          settings.format == Format::kOdt ? static_cast<const PackageFormat&>(odt) : docx;
      outcome =
          Package(format, filter, settings, source, options, std::move(page), out, &packageProblem);
#else
      packageProblem = "owconv was built without ZIP support (libzip): no ODT or DOCX output";
#endif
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
  if (!packageProblem.empty() && !out.Failed()) {
    result.ok = result.hasOutput = result.outputFailed = false;
    result.message = packageProblem;
  }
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
