#include "host/request/request.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

#include <vector>

#include "frame/vudir_ev.h"
#include "host/request/words.h"

namespace vwrequest {

namespace {

std::string Quoted(std::string_view text) {
  return "'" + Printable(text) + "'";
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number of `digits`, all of them digits; false past UINT64_MAX.
bool ValueOf(std::string_view digits, uint64_t* value) {
  const std::string copy(digits);  // strtoull reads to a NUL
  errno = 0;
  const unsigned long long v = strtoull(copy.c_str(), nullptr, 10);
  if (errno != 0) return false;
  *value = v;
  return true;
}

// "odt and docx", the formats a package's options apply to.
std::string PackageList() {
  std::vector<std::string_view> packages;
  for (const FormatRow& row : kFormats) {
    if (row.package) packages.push_back(row.name);
  }
  return ChoiceList(packages, "and");
}

// The format as a message names it.
std::string Shown(const ConversionRequest& request, std::string_view formatShown) {
  return std::string(formatShown.empty() ? NameOf(request.format) : formatShown);
}

}  // namespace

Refusal ParseFormat(std::string_view text, Format* format, FormatNames names) {
  const std::optional<Format> named = FormatNamed(text, names);
  // The refusal lists what the command line and HTTP take, whichever
  // surface asked: the index is asked for in words of its own.
  if (!named) return "unknown format " + Quoted(text) + " (" + FormatChoices() + ")";
  *format = *named;
  return {};
}

Refusal ParseEncoding(std::string_view text, Encoding* encoding) {
  const Encoding named = EncodingNamed(text);
  if (named == nullptr) return "unknown encoding " + Quoted(text) + " (" + EncodingChoices() + ")";
  *encoding = named;
  return {};
}

Refusal ParseFlag(std::string_view text, bool* on) {
  if (text != "0" && text != "1") return Quoted(text) + " (0 or 1)";
  *on = text == "1";
  return {};
}

Refusal ParseFrom(std::string_view text, std::optional<vwengine::SaveRecord>* from) {
  std::optional<vwengine::SaveRecord> record = vwengine::SaveRecord::FromHex(text);
  if (!record) {
    return Quoted(text) + " (a record is " + std::to_string(vwengine::SaveRecord::kHexSize) +
           " hex digits, as the index lists them)";
  }
  *from = record;
  return {};
}

Refusal SetFont(uint64_t number, std::string_view family, std::map<uint32_t, std::string>* fonts) {
  if (number > kMaxFontNumber) {
    return "font numbers go from 0 to " + std::to_string(kMaxFontNumber);
  }
  if (family.empty() || family.size() > kMaxFontNameBytes) {
    return "a family name of 1 to " + std::to_string(kMaxFontNameBytes) + " bytes";
  }
  for (std::string_view rest = family; !rest.empty();) {
    uint32_t code = 0;
    const size_t length = vwconvert::Utf8SequenceAt(rest, &code);
    if (length == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      return "a family name is UTF-8 text without control characters";
    }
    rest.remove_prefix(length);
  }
  (*fonts)[static_cast<uint32_t>(number)] = std::string(family);
  return {};
}

// N=NAME: N the document's font number, digits only; NAME a family, UTF-8
// without control characters, as a package can hold it.
Refusal ParseFont(std::string_view text, std::map<uint32_t, std::string>* fonts) {
  const size_t equals = text.find('=');
  const std::string_view number = text.substr(0, equals);
  if (equals == std::string_view::npos || !AllDigits(number)) {
    return Quoted(text) + " (N=NAME, N the document's font number)";
  }
  // More digits than any font number has stand for a number past them all.
  uint64_t n = UINT64_MAX;
  if (number.size() <= 6) ValueOf(number, &n);
  const Refusal why = SetFont(n, text.substr(equals + 1), fonts);
  if (!why.empty()) return Quoted(text) + " (" + why + ")";
  return {};
}

Refusal ParsePaper(std::string_view text, std::optional<Paper>* paper) {
  std::vector<std::string_view> names;
  for (const PaperRow& row : kPapers) {
    if (SameName(text, row.name)) {
      *paper = row.paper;
      return {};
    }
    names.push_back(row.name);
  }
  return Quoted(text) + " (" + ChoiceList(names) + ")";
}

Refusal ParseCount(std::string_view text, uint64_t least, uint64_t most, uint64_t* count) {
  const std::string bounds = std::to_string(least) + " to " + std::to_string(most) + ")";
  // Digits only: strtoul alone would take ' 5', '+5' and '-4' (as a huge
  // number).
  if (!AllDigits(text)) return Quoted(text) + " (a whole number from " + bounds;
  uint64_t v = 0;
  if (!ValueOf(text, &v) || v < least || v > most) return Quoted(text) + " (" + bounds;
  *count = v;
  return {};
}

// 100, 64K, 10M, 4G: digits, then at most one multiple of 1024 in
// either case, which may be spelled out as the habits of other tools have
// it (64MiB, 64MB). MB is 2^20 here too: a size in this program is
// always of memory and files, never of a disk's marketing, and one rule
// is easier to keep than two.
Refusal ParseSize(std::string_view text, uint64_t* size) {
  const Refusal invalid = Quoted(text) + " (" + std::string(kSizeForms) + ")";
  const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  if (digits == 0) return invalid;
  std::string_view suffix = text.substr(digits);
  unsigned shift = 0;
  if (!suffix.empty()) {
    const size_t at = std::string_view("kmgt").find(static_cast<char>(tolower(suffix[0])));
    if (at == std::string_view::npos) return invalid;
    shift = 10 * static_cast<unsigned>(at + 1);
    suffix.remove_prefix(1);
    if (!suffix.empty() && !SameName(suffix, "iB") && !SameName(suffix, "B")) return invalid;
  }
  uint64_t v = 0;
  if (!ValueOf(text.substr(0, digits), &v) || v == 0 || v > (UINT64_MAX >> shift)) return invalid;
  *size = v << shift;
  return {};
}

Refusal ParseNameRule(std::string_view text, NameRule* rule) {
  std::vector<std::string_view> names;
  for (const NameRuleRow& row : kNameRules) {
    if (text == row.name) {
      *rule = row.rule;
      return {};
    }
    names.push_back(row.name);
  }
  return Quoted(text) + " (" + ChoiceList(names) + ")";
}

Refusal ParseBufferKiB(std::string_view text, uint32_t* kib) {
  uint64_t v = 0;
  Refusal why = ParseCount(text, 1, VW_BUFFER_KB_MAX, &v);
  if (why.empty()) *kib = static_cast<uint32_t>(v);
  return why;
}

Refusal CheckLayout(const ConversionRequest& request, std::string_view formatShown) {
  if (!request.layout || request.format == Format::kText) return {};
  return "applies to text only, not to " + Shown(request, formatShown);
}

Refusal CheckFonts(const ConversionRequest& request, std::string_view formatShown) {
  if (request.fonts.empty() || IsPackage(request.format)) return {};
  return "applies to " + PackageList() + " only, not to " + Shown(request, formatShown);
}

Refusal CheckPaper(const ConversionRequest& request, std::string_view formatShown) {
  if (!request.paper || IsPackage(request.format)) return {};
  return "applies to " + PackageList() + " only, not to " + Shown(request, formatShown);
}

Refusal CheckFormatBuilt(Format format) {
  if (!IsPackage(format) || HasPackages()) return {};
  std::string name(NameOf(format));
  for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return "owconv was built without ZIP support (libzip): no " + name + " output";
}

std::optional<Check> CheckRequest(const ConversionRequest& request, std::string_view formatShown) {
  if (Refusal why = CheckLayout(request, formatShown); !why.empty()) return Check{"layout", why};
  if (Refusal why = CheckFonts(request, formatShown); !why.empty()) return Check{"font", why};
  if (Refusal why = CheckPaper(request, formatShown); !why.empty()) return Check{"paper", why};
  if (Refusal why = CheckFormatBuilt(request.format); !why.empty()) return Check{"format", why};
  return std::nullopt;
}

namespace {

// Each field the library and the HTTP query set by name, and its parser.
struct FieldRow {
  std::string_view name;
  Refusal (*set)(std::string_view text, ConversionRequest* r);
};
constexpr FieldRow kFields[] = {
    {"format", [](auto text, auto r) { return ParseFormat(text, &r->format, FormatNames::kAll); }},
    {"encoding", [](auto text, auto r) { return ParseEncoding(text, &r->codepage); }},
    {"layout", [](auto text, auto r) { return ParseFlag(text, &r->layout); }},
    {"strict", [](auto text, auto r) { return ParseFlag(text, &r->strict); }},
    {"force", [](auto text, auto r) { return ParseFlag(text, &r->force); }},
    {"from", [](auto text, auto r) { return ParseFrom(text, &r->from); }},
    {"font", [](auto text, auto r) { return ParseFont(text, &r->fonts); }},
    {"paper", [](auto text, auto r) { return ParsePaper(text, &r->paper); }},
};

const FieldRow* FieldNamed(std::string_view name) {
  for (const FieldRow& row : kFields) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsField(std::string_view field) {
  return FieldNamed(field) != nullptr;
}

Refusal SetField(ConversionRequest* request, std::string_view field, std::string_view text) {
  const FieldRow* row = FieldNamed(field);
  if (row == nullptr) return "unknown option " + Quoted(field);
  // A copy, so that a refused value leaves the request as it was.
  ConversionRequest r = *request;
  if (Refusal why = row->set(text, &r); !why.empty()) return why;
  *request = std::move(r);
  return {};
}

}  // namespace vwrequest
