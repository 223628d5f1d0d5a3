// The output formats, one row each: every list, switch and message over
// formats (the command line, the HTTP query, the C library, Python, the
// converter's bounds) reads this table rather than restating it.
#ifndef VUDIR_HOST_REQUEST_FORMATS_H
#define VUDIR_HOST_REQUEST_FORMATS_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vwrequest {

// In the table's order, which is the order names are listed in.
enum class Format : uint8_t { kText, kHtml, kJson, kMarkdown, kOdt, kDocx, kRaw, kIndex };

struct FormatRow {
  Format format;
  std::string_view name;  // as -f, format= and the C library take it
  // Other names for it; every name is taken in any case. Empty ends.
  std::array<std::string_view, 3> aliases;
  // The first is the extension of its outputs; each of them, ending an
  // output file's name, chooses this format when none is named.
  std::array<std::string_view, 3> extensions;
  std::string_view contentType;  // of an HTTP answer
  bool streams;                  // an answer may go out as it is made
  bool package;                  // a ZIP package, written whole at its end (libzip)
  // Asked for by name on the command line and over HTTP; the index has
  // --index and /index there, and is a format by name in the library.
  bool selectable;
  // The most output one byte of input makes in it, beside a fixed part
  // for the page's head and the file name (README, Bounds): the worst a
  // byte can do (a tab to the ruler's end, a paragraph under a 250-stop
  // ruler in JSON), not what prose does. A package is compressed XML,
  // which deflate never grows by more than a few bytes in 64 KiB: its
  // markup makes at most 66 bytes per byte (a tab to the ruler's end in
  // DOCX), and a new style at most about 130 per byte of the format
  // line, indent or font change that asked for it, the styles being
  // capped in number (host/convert/writers/package_format.h).
  double mostBytesPerByte;
};

inline constexpr FormatRow kFormats[] = {
    {Format::kText,
     "text",
     {"plain", "txt"},
     {".txt", ".text"},
     "text/plain; charset=utf-8",
     true,
     false,
     true,
     3},
    {Format::kHtml,
     "html",
     {"htm", "xhtml"},
     {".html", ".htm", ".xhtml"},
     "text/html; charset=utf-8",
     true,
     false,
     true,
     160},
    {Format::kJson,
     "json",
     {},
     {".json"},
     "application/json; charset=utf-8",
     false,
     false,
     true,
     1700},
    {Format::kMarkdown,
     "md",
     {"markdown", "gfm", "commonmark"},
     {".md", ".markdown"},
     "text/markdown; charset=utf-8",
     true,
     false,
     true,
     18},
    {Format::kOdt,
     "odt",
     {},
     {".odt"},
     "application/vnd.oasis.opendocument.text",
     false,
     true,
     true,
     200},
    {Format::kDocx,
     "docx",
     {},
     {".docx"},
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     false,
     true,
     true,
     200},
    {Format::kRaw, "raw", {}, {".raw"}, "text/plain; charset=utf-8", false, false, true, 80},
    {Format::kIndex, "index", {}, {".index"}, "text/plain; charset=utf-8", false, false, false, 64},
};

// The table is indexed by the enum.
constexpr bool RowsInOrder() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "one row per format, in the enum's order");

constexpr const FormatRow& RowOf(Format format) {
  return kFormats[static_cast<size_t>(format)];
}
constexpr std::string_view NameOf(Format format) {
  return RowOf(format).name;
}
constexpr std::string_view ExtensionOf(Format format) {
  return RowOf(format).extensions[0];
}
constexpr std::string_view ContentTypeOf(Format format) {
  return RowOf(format).contentType;
}
constexpr bool Streamed(Format format) {
  return RowOf(format).streams;
}
constexpr bool IsPackage(Format format) {
  return RowOf(format).package;
}

// A text laid out (--layout) makes more of a byte than plain text.
inline constexpr double kMostBytesPerByteLayout = 128;
inline constexpr size_t kFixedOutputBytes = 4096;  // plus the file name, in JSON and HTML

// Whether this build makes the packages (they need libzip for the target);
// the converter, which builds their writers, knows.
bool HasPackages();
// Whether this build makes the row's format: what the help and the lists
// of formats show.
inline bool Built(const FormatRow& row) {
  return !row.package || HasPackages();
}

// Which names a surface takes: the command line and HTTP ask for the
// index in their own way.
enum class FormatNames { kAll, kSelectable };

// The format named `name` (or an alias), in any case.
std::optional<Format> FormatNamed(std::string_view name, FormatNames names = FormatNames::kAll);

// The format an output file's name asks for by its extension, in any
// case, if any: a name that is only the extension (".md", "dir/.md") asks
// for none.
std::optional<Format> FormatOfOutputName(std::string_view path);

// ".txt, .text, .html, ... or .raw": the extensions that choose a format.
std::string ExtensionChoices();

// "text, html, json, md, odt, docx or raw": the names a surface takes.
std::string FormatChoices(FormatNames names = FormatNames::kSelectable);

}  // namespace vwrequest

#endif
