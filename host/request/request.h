// What one conversion is asked to make, the same from every surface: the
// command line's options, the HTTP query, the worker's job, the C
// library's options handle and Python's keywords all fill one
// ConversionRequest through the parsers below, so that a value is taken
// or refused the same way, in the same words, wherever it comes from.
//
// A parser returns why it refuses a value, or an empty string when it
// takes it (and only then sets the field). The reason does not name the
// surface's field: each surface puts its own name for it in front
// (owconv "invalid --jobs: ", HTTP "jobs: "), except where the reason
// already says what it is about ("unknown format 'pdf' (...)").
#ifndef VUDIR_HOST_REQUEST_REQUEST_H
#define VUDIR_HOST_REQUEST_REQUEST_H

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "host/engine/save_record.h"
#include "host/request/encodings.h"
#include "host/request/formats.h"
#include "host/request/papers.h"

namespace vwrequest {

// Why a value is refused; empty when it is taken.
using Refusal = std::string;

// Font numbers the packages name a family for, and a family's length.
inline constexpr uint64_t kMaxFontNumber = 255;
inline constexpr size_t kMaxFontNameBytes = 100;

// What the run may spend on the conversion.
struct Limits {
  uint32_t bufferKiB = 0;    // the filter's read buffer (--buffer-kb); 0: as the process has it
  uint64_t outputBytes = 0;  // the most output kept (serve's --max-output); 0: no cap
};

struct ConversionRequest {
  Format format = Format::kText;
  Encoding codepage = vwconvert::Codepage::Find(kDefaultEncoding);
  bool layout = false;  // text: tabs expanded to their stops, lines at their indent
  std::optional<vwengine::SaveRecord> from;  // resume from this place, not the start
  bool strict = false;                       // keep nothing of a document that ends early
  bool force = false;                        // convert even what does not look like a document
  // Font families by the document's font number, for the packages.
  std::map<uint32_t, std::string> fonts;
  // The packages' paper; unset is the first of kPapers.
  std::optional<Paper> paper;
  Limits limits;
};

// ---- one parser per field, from text ------------------------------------

// A format's name or alias, in any case; `names` says whether the index
// is one. "unknown format 'pdf' (text, html, json, md, odt, docx or raw)".
Refusal ParseFormat(std::string_view text, Format* format,
                    FormatNames names = FormatNames::kSelectable);
// An encoding's name, in any case. "unknown encoding 'EBCDIC' (CP437, ...)".
Refusal ParseEncoding(std::string_view text, Encoding* encoding);
// A yes or no from text (HTTP's layout=1): "0" or "1", nothing else.
Refusal ParseFlag(std::string_view text, bool* on);
// The 40 hex digits of a resume record, as the index lists them.
Refusal ParseFrom(std::string_view text, std::optional<vwengine::SaveRecord>* from);
// N=NAME: the family NAME for the document's font number N.
Refusal ParseFont(std::string_view text, std::map<uint32_t, std::string>* fonts);
// The same with the number and the family apart (the C library's).
Refusal SetFont(uint64_t number, std::string_view family, std::map<uint32_t, std::string>* fonts);
// A paper's name, in any case. "'legal' (letter or a4)".
Refusal ParsePaper(std::string_view text, std::optional<Paper>* paper);
// A whole number from `least` to `most`, digits only: no sign, no space.
Refusal ParseCount(std::string_view text, uint64_t least, uint64_t most, uint64_t* count);
// How a size may be written, as the help and every refusal of one say it.
inline constexpr std::string_view kSizeForms =
    "bytes, or a whole number with K, M, G or T, as 64M, 64m, 64MiB or 64MB, all powers of 1024";
// A size in bytes, at least 1: digits, then K, M, G or T in either case for
// powers of 1024, alone or followed by B or iB.
Refusal ParseSize(std::string_view text, uint64_t* size);
// How a batch names an output from its input's name (--names): the
// format's extension in place of the input's, unless another input's
// output has that name already, when this one keeps its extension before
// the format's (MEMO.TXT.txt beside MEMO.txt); always in place, a clash
// refused; or always after it.
enum class NameRule : uint8_t { kKeepOnClash, kReplace, kAppend };
// The rules by name; the default has no name of its own.
struct NameRuleRow {
  std::string_view name;
  NameRule rule;
};
inline constexpr NameRuleRow kNameRules[] = {{"replace", NameRule::kReplace},
                                             {"append", NameRule::kAppend}};
// "replace" or "append".
Refusal ParseNameRule(std::string_view text, NameRule* rule);
// The filter's read buffer in KiB (1 to VW_BUFFER_KB_MAX).
Refusal ParseBufferKiB(std::string_view text, uint32_t* kib);

// ---- one validator per field, over the whole request ----------------------
// Each says why its field does not go with the rest; `formatShown` is the
// format as the surface calls it ("--index" on the command line), empty
// for its name.

// Layout is for text.
Refusal CheckLayout(const ConversionRequest& request, std::string_view formatShown = {});
// Font families are for the packages.
Refusal CheckFonts(const ConversionRequest& request, std::string_view formatShown = {});
// So is the paper.
Refusal CheckPaper(const ConversionRequest& request, std::string_view formatShown = {});
// The packages need a build with libzip.
Refusal CheckFormatBuilt(Format format);
// All of them, in that order; the surface's field name goes in front of
// the first two ("--layout ", "layout ").
struct Check {
  std::string_view field;  // "layout", "font", "paper" or "format"
  Refusal why;
};
std::optional<Check> CheckRequest(const ConversionRequest& request,
                                  std::string_view formatShown = {});

// Whether the HTTP query and vwhost_options_set_text name a field so:
// "format", "encoding", "layout", "strict", "force", "from", "font", "paper".
bool IsField(std::string_view field);
// Whether the field's refusals say what they are about ("unknown format
// 'pdf' (...)"), so that a surface puts no name of its own before them.
constexpr bool SaysItsField(std::string_view field) {
  return field == "format" || field == "encoding";
}
// Sets the field from text; a refused value leaves the request as it was.
// Refuses another field with "unknown option 'NAME'".
Refusal SetField(ConversionRequest* request, std::string_view field, std::string_view text);

// `text` as valid, printable UTF-8 for a message: control characters
// escaped (\n, \t, \x1b, \u0085), bytes that are not UTF-8 as \xHH and
// the backslash as \\, so that every escape reads back one way.
std::string Printable(std::string_view text);

}  // namespace vwrequest

#endif
