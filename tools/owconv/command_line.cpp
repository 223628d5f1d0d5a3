#include "command_line.h"

#include <getopt.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "frame/vudir_ev.h"
#include "host/batch/diagnostics.h"
#include "host/request/request.h"
#include "host/request/words.h"
#include "tree_flags.h"

namespace owconv {

namespace {

// The encodings -e takes beside the default, as the table lists them.
std::string OtherEncodings() {
  std::vector<std::string_view> others;
  for (std::string_view name : vwrequest::EncodingNames()) {
    if (name != vwrequest::kDefaultEncoding) others.push_back(name);
  }
  return vwrequest::ChoiceList(others);
}

}  // namespace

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
         "  -e, --encoding NAME   the document's 8-bit characters: " +
         std::string(vwrequest::kDefaultEncoding) + " (default),\n                        " +
         OtherEncodings() + "\n" +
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

// The field's own parser (host/request), its refusal said as owconv says
// it: "invalid --jobs: ' 5' (a whole number from 1 to 256)".
void Take(const char* option, const vwrequest::Refusal& why) {
  if (why.empty()) return;
  throw UsageError(option == nullptr ? why : std::string("invalid ") + option + ": " + why);
}

unsigned long ParseCount(const char* option, const char* text, unsigned long max,
                         unsigned long least) {
  uint64_t count = 0;
  Take(option, vwrequest::ParseCount(text, least, max, &count));
  return static_cast<unsigned long>(count);
}

uint64_t ParseSize(const char* option, const char* text) {
  uint64_t size = 0;
  Take(option, vwrequest::ParseSize(text, &size));
  return size;
}

namespace {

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
  // The index is --index here.
  const std::optional<vwrequest::Check> check =
      vwrequest::CheckRequest(o.settings, format == Format::kIndex ? "--index" : "");
  if (check && check->field == "format") throw UsageError(check->why);
  if (check) throw UsageError("--" + std::string(check->field) + " " + check->why);
  if (o.settings.from && (o.inputs.size() > 1 || o.tree.Walks())) {
    throw UsageError("--from names a place in one document; give one input");
  }
}

}  // namespace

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
  std::string_view encoding = vwrequest::kDefaultEncoding;
  bool index = false, formatGiven = false;
  opterr = 0;  // our own messages
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, ":f:o:e:j:hVr", kLong.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        Take(nullptr, vwrequest::ParseFormat(optarg, &o.settings.format));
        formatGiven = true;
        break;
      case 'o': o.output = strcmp(optarg, "-") == 0 ? "" : optarg; break;
      case 'e': encoding = optarg; break;
      case 'j': o.jobs = static_cast<unsigned>(ParseCount("--jobs", optarg, kMaxJobs)); break;
      case kLayout: o.settings.layout = true; break;
      case kFont: Take("--font", vwrequest::ParseFont(optarg, &o.settings.fonts)); break;
      case kIndex: index = true; break;
      case kFrom: Take("--from", vwrequest::ParseFrom(optarg, &o.settings.from)); break;
      case kStrict: o.settings.strict = true; break;
      case kForce: o.settings.force = true; break;
      case kBuffer:
        Take("--buffer-kb", vwrequest::ParseBufferKiB(optarg, &o.bufferKiB));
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

  // The last -e counts, and is checked after all the options, as before.
  Take(nullptr, vwrequest::ParseEncoding(encoding, &o.settings.codepage));
  if (o.help || o.version || o.info) return o;
  if (o.inputs.empty()) throw UsageError("no input files");

  CheckTreeOptions(o.tree, o.output, o.inputs);
  // A trailing slash asks for a directory even for one input.
  o.outputIsDirectory = !o.output.empty() && (o.inputs.size() > 1 || o.output.back() == '/' ||
                                              IsDirectory(o.output) || o.tree.Walks());
  if (index) {
    o.settings.format = Format::kIndex;
  } else if (!formatGiven && !o.output.empty() && !o.outputIsDirectory) {
    // An extension the table does not know leaves the default, text.
    if (const auto named = vwrequest::FormatOfOutputName(o.output)) o.settings.format = *named;
  }
  CheckCombinations(o, formatGiven);
  return o;
}

}  // namespace owconv
