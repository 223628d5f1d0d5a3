#include "command_line.h"

#include <getopt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "frame/vudir_ev.h"
#include "host/batch/diagnostics.h"
#include "host/convert/writers/package_format.h"
#include "tree_flags.h"

namespace owconv {

std::string HelpText() {
  return "Usage: owconv [OPTION]... FILE...\n"
         "Convert OfficeWriter documents to text, HTML, Markdown, JSON, ODT, DOCX or\n"
         "the filter's raw calls.\n"
         "FILE - reads standard input; put -- before a FILE that starts with -.\n"
         "\n"
         "  -f, --format FORMAT   text, html, md, json, odt, docx or raw; without -f,\n"
         "                        an output file's name ending in .txt, .html, .md,\n"
         "                        .json, .odt, .docx or .raw chooses, and text is\n"
         "                        the default\n"
         "  -o, --output PATH     a file for one input, a directory for several\n"
         "                        (or when PATH ends in /); - or none: standard output\n"
         "  -e, --encoding NAME   the document's 8-bit characters: CP437 (default),\n"
         "                        CP850, CP1252 or LATIN1\n"
         "      --layout          text: expand tabs to their stops, keep indents\n"
         "      --font N=NAME     odt, docx: the family for the document's font\n"
         "                        number N (default: a monospaced family); repeatable\n"
         "      --index           list the places decoding can resume from:\n"
         "                        paragraph, offset and record, one per line\n"
         "      --from RECORD     decode from a place that --index listed\n"
         "      --strict          write nothing for a document that ends early\n"
         "      --force           convert even a file that does not look like a\n"
         "                        document\n"
         "  -j, --jobs N          convert N documents at a time, 1 to " +
         std::to_string(kMaxJobs) +
         " (default 1)\n"
         "      --buffer-kb N     the filter's read buffer in KiB, 1 to " +
         std::to_string(VW_BUFFER_KB_MAX) +
         "\n"
         "      --filter PATH     the filter library (default: $OWCONV_FILTER, else\n"
         "                        ../lib/vudir/vudir_ev.so beside this program)\n"
         "      --info            show the filter's identity and exit\n" +
         TreeHelpText() +
         "  -V, --version         show the version and exit\n"
         "  -h, --help            show this help and exit\n"
         "\n"
         "owconv serve [OPTION]...: answer conversions over HTTP (README, owconv serve)\n"
         "      --listen HOST:PORT  where (default 127.0.0.1:9998)\n"
         "      --workers N       conversion processes (default: the cores)\n"
         "      --max-bytes SIZE  the largest body (default 64M)\n"
         "      --timeout SECONDS a conversion's and a stalled connection's limit\n"
         "                        (default 30)\n"
         "      --header-timeout SECONDS  for a whole request head (default 20)\n"
         "      --min-rate SIZE   the least a body may come at, per second, after\n"
         "                        --header-timeout of grace (default 16K)\n"
         "      --queue N         requests that may wait for a worker (default 64)\n"
         "      --worker-memory SIZE  a worker's address space (default 1G)\n"
         "      --max-output SIZE the largest ODT or DOCX answer (default 256M)\n"
         "      --max-connections N  connections at once (default 4096); when all are\n"
         "                        open, the one idle longest makes room for a new one\n"
         "      --max-connections-per-client N  from one address (default 256)\n"
         "\n"
         "An existing output is replaced whole, keeping its permissions; a symbolic\n"
         "link is written through; a hard-linked or read-only output is refused.\n"
         "\n"
         "Exit status: 0 all converted, 1 some document failed or could not be\n"
         "written (or the filter could not be loaded), 2 wrong usage; after\n"
         "SIGINT, SIGTERM or SIGHUP, 128 and the signal's number.\n";
}

// Digits only: strtoul alone would take ' 5', '+5' and '-4' (as a huge
// number).
unsigned long ParseCount(const char* option, const char* text, unsigned long max,
                         unsigned long least) {
  const std::string bounds = std::to_string(least) + " to " + std::to_string(max) + ")";
  const std::string invalid = std::string("invalid ") + option + ": '" + Printable(text) + "'";
  if (*text == '\0' || strspn(text, "0123456789") != strlen(text)) {
    throw UsageError(invalid + " (a whole number from " + bounds);
  }
  errno = 0;
  const unsigned long v = strtoul(text, nullptr, 10);
  if (errno != 0 || v < least || v > max) throw UsageError(invalid + " (" + bounds);
  return v;
}

namespace {

// "text, html, ... or raw": the formats -f takes (the index has --index).
std::string FormatChoices() {
  std::vector<const char*> names;
  for (const auto& f : kFormats) {
    if (f.format != Format::kIndex) names.push_back(f.name);
  }
  std::string choices;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) choices += i + 1 == names.size() ? " or " : ", ";
    choices += names[i];
  }
  return choices;
}

Format ParseFormat(const std::string& name) {
  const std::optional<Format> format = FormatNamed(name);
  if (format && *format != Format::kIndex) return *format;
  throw UsageError("unknown format '" + Printable(name) + "' (" + FormatChoices() + ")");
}

// The format an output file's name asks for, if any.
bool FormatOfName(std::string_view path, Format* format) {
  for (const auto& f : kFormats) {
    const std::string_view ext = f.extension;
    if (f.format != Format::kIndex && path.size() > ext.size() && path.ends_with(ext) &&
        path[path.size() - ext.size() - 1] != '/') {
      *format = f.format;
      return true;
    }
  }
  return false;
}

// N=NAME: N the document's font number, digits only; NAME a family, UTF-8
// without control characters, as a package can hold it.
void ParseFont(const char* text, Settings* settings) {
  const std::string_view value = text;
  const size_t equals = value.find('=');
  const std::string invalid = "invalid --font: '" + Printable(text) + "'";
  const std::string_view number = value.substr(0, equals);
  if (equals == std::string_view::npos || number.empty() ||
      number.find_first_not_of("0123456789") != std::string_view::npos) {
    throw UsageError(invalid + " (N=NAME, N the document's font number)");
  }
  // More digits than any font number has stand for a number past them all.
  const uint64_t n = number.size() > 6 ? UINT64_MAX : std::stoull(std::string(number));
  const std::string why = SetFontFamily(settings, n, value.substr(equals + 1));
  if (!why.empty()) throw UsageError(invalid + " (" + why + ")");
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// getopt leaves the element it was reading at optind while it is inside
// a group of short options (-dash.ow), past it once the group is done.
std::string ElementOf(int argc, char** argv, char letter) {
  if (optind < argc && argv[optind][0] == '-' && strchr(argv[optind] + 1, letter)) {
    return argv[optind];
  }
  return argv[optind - 1];
}

[[noreturn]] void UnknownOption(int argc, char** argv) {
  if (optopt == 0) {
    std::string_view word = argv[optind - 1];
    word = word.substr(0, word.find('='));
    throw UsageError("unknown option '" + Printable(word) + "'");
  }
  const std::string element = ElementOf(argc, argv, static_cast<char>(optopt));
  std::string message =
      "unknown option '-" + Printable(std::string(1, static_cast<char>(optopt))) + "'";
  if (element.size() > 2) {
    message += " in '" + Printable(element) +
               "' (a file whose name starts with - goes after --: "
               "owconv -- " +
               Printable(element) + ")";
  }
  throw UsageError(message);
}

[[noreturn]] void MissingValue(char** argv) {
  const std::string_view word = argv[optind - 1];
  if (word.starts_with("--")) {
    throw UsageError("option '" + Printable(word) + "' needs a value");
  }
  throw UsageError("option '-" + std::string(1, static_cast<char>(optopt)) + "' needs a value");
}

// An option the chosen mode would ignore is a mistake worth saying.
void CheckCombinations(const Options& o, bool formatGiven) {
  const Format format = o.settings.format;
  if (format == Format::kIndex && formatGiven) {
    throw UsageError("-f has no effect with --index, which writes the index");
  }
  if (o.settings.layout && format != Format::kText) {
    throw UsageError(std::string("--layout applies to text only, not to ") +
                     (format == Format::kIndex ? "--index" : Name(format)));
  }
  if (!o.settings.fonts.empty() && !IsZipFormat(format)) {
    throw UsageError(std::string("--font applies to odt and docx only, not to ") +
                     (format == Format::kIndex ? "--index" : Name(format)));
  }
  if (IsZipFormat(format) && !HasZipFormats()) {
    throw UsageError(std::string("owconv was built without ZIP support (libzip): no ") +
                     (format == Format::kOdt ? "ODT" : "DOCX") + " output");
  }
  if (o.settings.from && (o.inputs.size() > 1 || o.tree.Walks())) {
    throw UsageError("--from names a place in one document; give one input");
  }
}

}  // namespace

// 100, 64K, 10M, 4G (powers of 1024); digits then at most one suffix.
uint64_t ParseSize(const char* option, const char* text) {
  const std::string invalid = std::string("invalid ") + option + ": '" + Printable(text) +
                              "' (bytes, or a number with K, M, G or T)";
  const size_t digits = strspn(text, "0123456789");
  if (digits == 0) throw UsageError(invalid);
  const std::string suffix = text + digits;
  unsigned shift = 0;
  if (suffix == "K" || suffix == "k") {
    shift = 10;
  } else if (suffix == "M") {
    shift = 20;
  } else if (suffix == "G") {
    shift = 30;
  } else if (suffix == "T") {
    shift = 40;
  } else if (!suffix.empty()) {
    throw UsageError(invalid);
  }
  errno = 0;
  const unsigned long long v = strtoull(text, nullptr, 10);
  if (errno != 0 || v == 0 || v > (UINT64_MAX >> shift)) throw UsageError(invalid);
  return static_cast<uint64_t>(v) << shift;
}

Options ParseCommandLine(int argc, char** argv) {
  enum { kLayout = 256, kIndex, kFrom, kStrict, kForce, kBuffer, kFilter, kInfo, kFont };
  static const option kOwn[] = {{"format", required_argument, nullptr, 'f'},
                                {"output", required_argument, nullptr, 'o'},
                                {"encoding", required_argument, nullptr, 'e'},
                                {"jobs", required_argument, nullptr, 'j'},
                                {"layout", no_argument, nullptr, kLayout},
                                {"font", required_argument, nullptr, kFont},
                                {"index", no_argument, nullptr, kIndex},
                                {"from", required_argument, nullptr, kFrom},
                                {"strict", no_argument, nullptr, kStrict},
                                {"force", no_argument, nullptr, kForce},
                                {"buffer-kb", required_argument, nullptr, kBuffer},
                                {"filter", required_argument, nullptr, kFilter},
                                {"info", no_argument, nullptr, kInfo},
                                {"version", no_argument, nullptr, 'V'},
                                {"help", no_argument, nullptr, 'h'},
                                {nullptr, 0, nullptr, 0}};
  static const std::vector<option> kLong = [] {
    std::vector<option> all(std::begin(kOwn), std::end(kOwn));
    all.insert(all.end() - 1, std::begin(kTreeOptions), std::end(kTreeOptions));
    return all;
  }();
  Options o;
  std::string encoding = "CP437";
  bool index = false, formatGiven = false;
  opterr = 0;  // our own messages
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, ":f:o:e:j:hVr", kLong.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        o.settings.format = ParseFormat(optarg);
        formatGiven = true;
        break;
      case 'o': o.output = strcmp(optarg, "-") == 0 ? "" : optarg; break;
      case 'e': encoding = optarg; break;
      case 'j': o.jobs = static_cast<unsigned>(ParseCount("--jobs", optarg, kMaxJobs)); break;
      case kLayout: o.settings.layout = true; break;
      case kFont: ParseFont(optarg, &o.settings); break;
      case kIndex: index = true; break;
      case kFrom: {
        o.settings.from = vwhost::SaveRecord::FromHex(optarg);
        if (!o.settings.from) {
          throw UsageError("invalid --from: '" + Printable(optarg) +
                           "' (a record is 40 hex digits, as --index lists them)");
        }
        break;
      }
      case kStrict: o.settings.strict = true; break;
      case kForce: o.settings.force = true; break;
      case kBuffer:
        o.bufferKiB = static_cast<uint32_t>(ParseCount("--buffer-kb", optarg, VW_BUFFER_KB_MAX));
        o.bufferGiven = true;
        break;
      case kFilter: o.filterPath = optarg; break;
      case kInfo: o.info = true; break;
      case 'V': o.version = true; break;
      case 'h': o.help = true; break;
      case ':': MissingValue(argv);
      default:
        if (!ParseTreeOption(c, optarg, &o.tree)) UnknownOption(argc, argv);
    }
  }
  for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);

  o.settings.codepage = Codepage::Find(encoding);
  if (o.settings.codepage == nullptr) {
    throw UsageError("unknown encoding '" + Printable(encoding) +
                     "' (CP437, CP850, CP1252 or LATIN1)");
  }
  if (o.help || o.version || o.info) return o;
  if (o.inputs.empty()) throw UsageError("no input files");

  CheckTreeOptions(o.tree, o.output, o.inputs);
  // A trailing slash asks for a directory even for one input.
  o.outputIsDirectory = !o.output.empty() && (o.inputs.size() > 1 || o.output.back() == '/' ||
                                              IsDirectory(o.output) || o.tree.Walks());
  if (index) {
    o.settings.format = Format::kIndex;
  } else if (!formatGiven && !o.output.empty() && !o.outputIsDirectory) {
    FormatOfName(o.output, &o.settings.format);
  }
  CheckCombinations(o, formatGiven);
  return o;
}

}  // namespace owconv
