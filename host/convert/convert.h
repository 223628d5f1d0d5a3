// One document from input file to finished output, as owconv makes it.
#ifndef VUDIR_HOST_CONVERT_CONVERT_H
#define VUDIR_HOST_CONVERT_CONVERT_H

#include <stdint.h>

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/engine/filter.h"
#include "host/engine/save_record.h"
#include "host/engine/source.h"

namespace owconv {

enum class Format { kText, kHtml, kJson, kRaw, kIndex, kMarkdown, kOdt, kDocx };

// Each format's name, as owconv's -f and the C library take it, and the
// file name extension of its output.
struct FormatName {
  Format format;
  const char* name;
  const char* extension;
};
inline constexpr FormatName kFormats[] = {
    {Format::kText, "text", ".txt"},  {Format::kHtml, "html", ".html"},
    {Format::kJson, "json", ".json"}, {Format::kMarkdown, "md", ".md"},
    {Format::kOdt, "odt", ".odt"},    {Format::kDocx, "docx", ".docx"},
    {Format::kRaw, "raw", ".raw"},    {Format::kIndex, "index", ".index"}};

// The format of that name, if any.
std::optional<Format> FormatNamed(std::string_view name);
const char* Name(Format format);
// The extension of each format's output; the extension of a file named by
// -o chooses the format when -f does not.
const char* Extension(Format format);

// Whether this build has the ZIP packages (-f odt, -f docx): they need
// libzip for the target.
bool HasZipFormats();
inline bool IsZipFormat(Format format) {
  return format == Format::kOdt || format == Format::kDocx;
}

struct Settings {
  Format format = Format::kText;
  const Codepage* codepage = nullptr;
  bool layout = false;
  bool strict = false;
  bool force = false;  // convert even what does not look like a document
  std::optional<vwhost::SaveRecord> from;
  // Font families by the document's font number, for the packages.
  std::map<uint32_t, std::string> fonts;
};

struct Converted {
  bool ok = false;
  bool hasOutput = false;                // also for a document that ended early, unless strict
  std::string output;                    // ConvertFile's only
  std::string message;                   // why it failed
  bool outputFailed = false;             // stopped because the output could not be written
  bool refused = false;                  // it does not look like a document
  std::optional<uint64_t> endedEarlyAt;  // where the file ended inside the text
};

// Names `family` for the document's font `number` in the packages (odt,
// docx; the other views show no font families). An empty string, or why
// it cannot: a number past kMaxFontNumber, a family name that is empty,
// longer than kMaxFontNameBytes, not UTF-8 or holds control characters.
std::string SetFontFamily(Settings* settings, uint64_t number, std::string_view family);

// The most output one byte of input makes in each view, beside a fixed
// part for the page's head and the file name (README, Bounds): the
// worst a byte can do (a tab to the ruler's end, a paragraph under a
// 250-stop ruler in JSON), not what prose does. A package is compressed
// XML, which deflate never grows by more than a few bytes in 64 KiB: its
// markup makes at most 66 bytes per byte (a tab to the ruler's end in
// DOCX), and a new style at most about 130 per byte of the format line,
// indent or font change that asked for it, the styles being capped in
// number (writers/package_format.h).
inline constexpr double kMostBytesPerByte[] = {
    // kText, kHtml, kJson, kRaw, kIndex, kMarkdown, kOdt, kDocx
    3, 160, 1700, 80, 64, 18, 200, 200};
static_assert(std::size(kMostBytesPerByte) == std::size(kFormats), "a bound for every format");
inline constexpr double kMostBytesPerByteLayout = 128;
inline constexpr size_t kFixedOutputBytes = 4096;  // plus the file name, in JSON and HTML
inline double MostBytesPerByte(const Settings& settings) {
  if (settings.format == Format::kText && settings.layout) return kMostBytesPerByteLayout;
  return kMostBytesPerByte[static_cast<int>(settings.format)];
}

// Decodes `source` (named `name` on the command line) into `out` as it
// goes, through the writer of the chosen format (writers/). Where
// hasOutput comes back false, whatever reached `out` is not a document and
// must not be kept. A file that does not look like a document (detect.h)
// is refused with nothing written, unless settings.force. When `out`
// fails, decoding stops within one buffer (outputFailed).
Converted ConvertSource(const vwhost::Filter& filter, const Settings& settings,
                        const std::string& name, vwhost::Source& source, Output& out);

// The same for a file, the output kept in memory.
Converted ConvertFile(const vwhost::Filter& filter, const Settings& settings,
                      const std::string& input);

}  // namespace owconv

#endif
