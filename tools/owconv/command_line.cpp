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
#include "options/getopt_table.h"
#include "options/render.h"
#include "tree_flags.h"

namespace owconv {

std::string HelpText() {
  return options::OwconvHelp();
}

std::string FormatListText() {
  return options::FormatList();
}

std::string EncodingListText() {
  return options::EncodingList();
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

// What the input is called by those who name it as other converters'
// -f/--from would have them: owconv reads it without being told.
bool NamesTheInput(std::string_view word) {
  return vwrequest::SameName(word, "ow") || vwrequest::SameName(word, "officewriter");
}

constexpr char kFormatHint[] = "the input needs no format; -t FORMAT (or -f) names the output's";

void TakeFormat(const char* text, vwrequest::Format* format) {
  const vwrequest::Refusal why = vwrequest::ParseFormat(text, format);
  if (!why.empty() && NamesTheInput(text)) throw UsageError(why + "; " + kFormatHint);
  Take(nullptr, why);
}

// --from is the resume record; a format given to it (--from ow, --from
// html) is the habit of tools where --from names the input's format.
void TakeFrom(const char* text, std::optional<vwengine::SaveRecord>* from) {
  const vwrequest::Refusal why = vwrequest::ParseFrom(text, from);
  const bool aFormat = NamesTheInput(text) || vwrequest::FormatNamed(text).has_value();
  if (!why.empty() && aFormat) {
    throw UsageError("invalid --from: " + why + "; --from resumes where --index said, and " +
                     kFormatHint);
  }
  Take("--from", why);
}

// The format an output file's name asks for: text when it has no
// extension; a refusal, naming those known, for one the table does not
// know, rather than a file whose name promises what it does not hold.
vwrequest::Format FormatOfOutput(const std::string& output) {
  if (const auto named = vwrequest::FormatOfOutputName(output)) return *named;
  const std::string_view last = std::string_view(output).substr(output.rfind('/') + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) {
    return vwrequest::Format::kText;
  }
  throw UsageError("cannot tell the format of " + Printable(output) + " from its extension (" +
                   vwrequest::ExtensionChoices() + "); name one with -t FORMAT");
}

// An option the chosen mode would ignore is a mistake worth saying.
// `formatGiven` is the option that named the format (-t or -f), or null.
void CheckCombinations(const Options& o, const char* formatGiven) {
  const vwrequest::Format format = o.settings.format;
  if (format == vwrequest::Format::kIndex && formatGiven) {
    throw UsageError(std::string(formatGiven) +
                     " has no effect with --index, which writes the index");
  }
  // The index is --index here.
  const std::optional<vwrequest::Check> check =
      vwrequest::CheckRequest(o.settings, format == vwrequest::Format::kIndex ? "--index" : "");
  if (check && check->field == "format") throw UsageError(check->why);
  if (check) throw UsageError("--" + std::string(check->field) + " " + check->why);
  if (o.settings.from && (o.inputs.size() > 1 || o.tree.Walks())) {
    throw UsageError("--from names a place in one document; give one input");
  }
}

}  // namespace

const char* ShortOptions() {
  static const std::string letters = options::ShortOptionsOf(options::kOwconvOptions);
  return letters.c_str();
}

const std::vector<option>& LongOptions() {
  static const std::vector<option> all = options::LongOptionsOf(options::kOwconvOptions);
  return all;
}

namespace {

consteval int Code(std::string_view name) {
  return options::CodeOf(options::kOwconvOptions, name);
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
  const std::vector<option>& kLong = LongOptions();
  Options o;
  std::string_view encoding = vwrequest::kDefaultEncoding;
  bool index = false;
  const char* formatGiven = nullptr;
  opterr = 0;  // our own messages
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, ShortOptions(), kLong.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case 't':
      case 'f':
        TakeFormat(optarg, &o.settings.format);
        formatGiven = c == 't' ? "-t" : "-f";
        break;
      case 'o': o.output = strcmp(optarg, "-") == 0 ? "" : optarg; break;
      case 'e': encoding = optarg; break;
      case 'j': o.jobs = static_cast<unsigned>(ParseCount("--jobs", optarg, kMaxJobs)); break;
      case Code("layout"): o.settings.layout = true; break;
      case Code("font"): Take("--font", vwrequest::ParseFont(optarg, &o.settings.fonts)); break;
      case Code("paper"): Take("--paper", vwrequest::ParsePaper(optarg, &o.settings.paper)); break;
      case Code("index"): index = true; break;
      case Code("from"): TakeFrom(optarg, &o.settings.from); break;
      case Code("strict"): o.settings.strict = true; break;
      case Code("force"): o.settings.force = true; break;
      case Code("buffer-kb"):
        Take("--buffer-kb", vwrequest::ParseBufferKiB(optarg, &o.bufferKiB));
        o.bufferGiven = true;
        break;
      case Code("filter"): o.filterPath = optarg; break;
      case Code("info"): o.info = true; break;
      case Code("list-formats"): o.listing = vwbatch::Listing::kFormats; break;
      case Code("list-encodings"): o.listing = vwbatch::Listing::kEncodings; break;
      case 'V': o.version = true; break;
      case 'h': o.help = true; break;
      case ':': MissingValue(argv);
      default: {
        // The rest of the table is the batch's own (-r, --journal, ...).
        const options::Option* row = options::RowOfCode(options::kOwconvOptions, c);
        if (row == nullptr) UnknownOption(argc, argv);
        ParseTreeOption(row->name, optarg, &o.tree);
      }
    }
  }
  for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);

  // The last -e counts, and is checked after all the options, as before.
  Take(nullptr, vwrequest::ParseEncoding(encoding, &o.settings.codepage));
  if (o.help || o.version || o.info || o.listing != vwbatch::Listing::kNone) return o;
  if (o.inputs.empty()) throw UsageError("no input files");

  CheckTreeOptions(o.tree, o.output, o.inputs);
  // A trailing slash asks for a directory even for one input.
  o.outputIsDirectory = !o.output.empty() && (o.inputs.size() > 1 || o.output.back() == '/' ||
                                              IsDirectory(o.output) || o.tree.Walks());
  if (index) {
    o.settings.format = vwrequest::Format::kIndex;
  } else if (!formatGiven && !o.output.empty() && !o.outputIsDirectory) {
    o.settings.format = FormatOfOutput(o.output);
  }
  CheckCombinations(o, formatGiven);
  return o;
}

}  // namespace owconv
