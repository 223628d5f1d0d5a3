#include "cli.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert.h"
#include "output.h"

#ifndef OWCONV_VERSION
#define OWCONV_VERSION "unknown"
#endif

namespace owconv {

namespace {

constexpr char kFilterVariable[] = "OWCONV_FILTER";
constexpr unsigned kMaxJobs = 256;

constexpr char kHelp[] =
    "Usage: owconv [OPTION]... FILE...\n"
    "Convert OfficeWriter documents to text, HTML, JSON or the filter's raw calls.\n"
    "FILE - reads standard input.\n"
    "\n"
    "  -f, --format FORMAT   text (default), html, json or raw\n"
    "  -o, --output PATH     a file for one input, a directory for several\n"
    "                        (or when PATH ends in /); standard output by default\n"
    "  -e, --encoding NAME   the document's 8-bit characters: CP437 (default),\n"
    "                        CP850, CP1252 or LATIN1\n"
    "      --layout          text: expand tabs to their stops, keep indents\n"
    "      --index           list the places decoding can resume from:\n"
    "                        paragraph, offset and record, one per line\n"
    "      --from RECORD     decode from a place that --index listed\n"
    "      --strict          write nothing for a document that ends early\n"
    "  -j, --jobs N          convert N documents at a time (default 1)\n"
    "      --buffer-kb N     the filter's read buffer in KiB\n"
    "      --filter PATH     the filter library (default: $OWCONV_FILTER, else\n"
    "                        ../lib/vudir_ev.so beside this program)\n"
    "      --info            show the filter's identity and exit\n"
    "      --version         show the version and exit\n"
    "      --help            show this help and exit\n"
    "\n"
    "Exit status: 0 all converted, 1 some document failed or could not be\n"
    "written (or the filter could not be loaded), 2 wrong usage.\n";

struct Options {
  Settings settings;
  std::string output;
  bool outputGiven = false;
  unsigned jobs = 1;
  bool bufferGiven = false;
  uint32_t bufferKiB = 0;
  std::string filterPath;
  bool info = false, version = false, help = false;
  std::vector<std::string> inputs;
};

class UsageError {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

unsigned long ParseCount(const char* option, const char* text, unsigned long max) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || v > max || text[0] == '-') {
    throw UsageError(std::string("invalid ") + option + ": '" + text + "'");
  }
  return v;
}

Format ParseFormat(const std::string& name) {
  if (name == "text") return Format::kText;
  if (name == "html") return Format::kHtml;
  if (name == "json") return Format::kJson;
  if (name == "raw") return Format::kRaw;
  throw UsageError("unknown format '" + name + "' (text, html, json or raw)");
}

Options Parse(int argc, char** argv) {
  enum { kLayout = 256, kIndex, kFrom, kStrict, kBuffer, kFilter, kInfo, kVersion, kHelpOption };
  static const option kLong[] = {{"format", required_argument, nullptr, 'f'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"encoding", required_argument, nullptr, 'e'},
                                 {"jobs", required_argument, nullptr, 'j'},
                                 {"layout", no_argument, nullptr, kLayout},
                                 {"index", no_argument, nullptr, kIndex},
                                 {"from", required_argument, nullptr, kFrom},
                                 {"strict", no_argument, nullptr, kStrict},
                                 {"buffer-kb", required_argument, nullptr, kBuffer},
                                 {"filter", required_argument, nullptr, kFilter},
                                 {"info", no_argument, nullptr, kInfo},
                                 {"version", no_argument, nullptr, kVersion},
                                 {"help", no_argument, nullptr, kHelpOption},
                                 {nullptr, 0, nullptr, 0}};
  Options o;
  std::string encoding = "CP437";
  bool index = false;
  opterr = 0;  // our own messages
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, ":f:o:e:j:", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f': o.settings.format = ParseFormat(optarg); break;
      case 'o':
        o.output = optarg;
        o.outputGiven = true;
        break;
      case 'e': encoding = optarg; break;
      case 'j': o.jobs = static_cast<unsigned>(ParseCount("--jobs", optarg, kMaxJobs)); break;
      case kLayout: o.settings.layout = true; break;
      case kIndex: index = true; break;
      case kFrom: {
        o.settings.from = vwhost::SaveRecord::FromHex(optarg);
        if (!o.settings.from) {
          throw UsageError(std::string("invalid --from: '") + optarg +
                           "' (a record is 40 hex digits, as --index lists them)");
        }
        break;
      }
      case kStrict: o.settings.strict = true; break;
      case kBuffer:
        o.bufferKiB = static_cast<uint32_t>(ParseCount("--buffer-kb", optarg, VW_BUFFER_KB_MAX));
        o.bufferGiven = true;
        break;
      case kFilter: o.filterPath = optarg; break;
      case kInfo: o.info = true; break;
      case kVersion: o.version = true; break;
      case kHelpOption: o.help = true; break;
      case ':': throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default: throw UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  for (int i = optind; i < argc; ++i) o.inputs.emplace_back(argv[i]);

  o.settings.codepage = Codepage::Find(encoding);
  if (o.settings.codepage == nullptr) {
    throw UsageError("unknown encoding '" + encoding + "' (CP437, CP850, CP1252 or LATIN1)");
  }
  if (index) o.settings.format = Format::kIndex;
  if (o.jobs == 0) throw UsageError("invalid --jobs: '0'");
  if (o.bufferGiven && o.bufferKiB == 0) throw UsageError("invalid --buffer-kb: '0'");
  if (o.help || o.version || o.info) return o;
  if (o.inputs.empty()) throw UsageError("no input files");
  if (o.settings.from && o.inputs.size() > 1) {
    throw UsageError("--from names a place in one document; give one input");
  }
  return o;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* Extension(Format format) {
  switch (format) {
    case Format::kText: return ".txt";
    case Format::kHtml: return ".html";
    case Format::kJson: return ".json";
    case Format::kRaw: return ".raw";
    case Format::kIndex: return ".index";
  }
  return "";
}

// dir/NAME.EXT for input .../NAME.ow; "-" is "stdin".
std::string OutputName(const std::string& dir, const std::string& input, Format format) {
  std::string base = input == "-" ? "stdin" : input.substr(input.rfind('/') + 1);
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  if (base.empty()) base = "document";
  return dir + "/" + base + Extension(format);
}

void Diagnose(const std::string& who, const std::string& message) {
  fprintf(stderr, "owconv: %s: %s\n", who.c_str(), message.c_str());
}

void PrintInfo(const vwhost::FilterIdentity& id) {
  printf("filter: %s\n", id.path.c_str());
  printf("id: %u\n", id.id);
  printf("format: %s\n", id.format.c_str());
  printf("built: %s %s\n", id.buildDate.c_str(), id.buildTime.c_str());
  printf("save record: %u bytes\n", id.saveSize);
  printf("document state: %u bytes\n", id.stateSize);
}

std::string WriteError(const std::string& path, int error) {
  return "cannot write " + path + ": " + strerror(error);
}

// Writes all of `data` to `fd`; 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view data) {
  Output out(fd);
  out.Put(data);
  out.Flush();
  return out.Error();
}

// Converts `source` into the file `path` as it is decoded. A regular file
// is written as a temporary file beside it and renamed into place, so
// `path` is either the old file or the whole new one, and a document
// without output leaves nothing. Anything else that exists there (a
// device, a pipe) is written to as it is: renaming over it would replace
// it.
void ConvertToFile(const vwhost::Filter& filter, const Settings& settings, const std::string& input,
                   vwhost::Source& source, const std::string& path, mode_t mode, Converted* r) {
  struct stat st;
  const bool inPlace = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  std::string temp;
  int fd;
  if (inPlace) {
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } else {
    const size_t slash = path.rfind('/');
    temp =
        (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/.owconv-XXXXXX";
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0 && fchmod(fd, mode) != 0) {
      const int saved = errno;
      close(fd);
      unlink(temp.c_str());
      errno = saved;
      fd = -1;
    }
  }
  if (fd < 0) {
    r->message = WriteError(path, errno);
    r->ok = r->hasOutput = false;
    return;
  }
  Output out(fd);
  *r = ConvertSource(filter, settings, input, source, out);
  out.Flush();
  int error = out.Error();
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && r->hasOutput && !inPlace && rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (!inPlace && (error != 0 || !r->hasOutput)) unlink(temp.c_str());
  if (error != 0) {
    r->ok = r->hasOutput = false;
    r->message =
        r->message.empty() ? WriteError(path, error) : r->message + "; " + WriteError(path, error);
  }
}

struct Batch {
  Batch(const vwhost::Filter& f, const Options& o, mode_t m)
      : filter(f), options(o), mode(m), results(o.inputs.size()), done(o.inputs.size(), 0) {}

  const vwhost::Filter& filter;
  const Options& options;
  std::vector<std::string> destinations;  // empty: standard output
  mode_t mode;
  bool streamToStdout = false;  // one document at a time, none held back
  int stdoutError = 0;          // of the last document streamed there

  std::vector<Converted> results;
  std::vector<char> done;
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};  // standard output is gone: nothing more to do

  // Converts input i into its file, into standard output, or (for an
  // output that must wait its turn) into memory.
  Converted Produce(size_t i) {
    Converted r;
    const std::string& input = options.inputs[i];
    std::unique_ptr<vwhost::Source> source = vwhost::Source::Open(input, &r.message);
    if (!source) return r;
    if (!destinations.empty()) {
      ConvertToFile(filter, options.settings, input, *source, destinations[i], mode, &r);
    } else if (streamToStdout) {
      Output out(STDOUT_FILENO);
      r = ConvertSource(filter, options.settings, input, *source, out);
      out.Flush();
      stdoutError = out.Error();
    } else {
      Output out;
      r = ConvertSource(filter, options.settings, input, *source, out);
      if (r.hasOutput) r.output = out.Take();
    }
    return r;
  }

  void Work() {
    for (size_t i; !stop && (i = next.fetch_add(1)) < options.inputs.size();) {
      Converted r = Produce(i);
      std::lock_guard<std::mutex> hold(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      ready.notify_all();
    }
  }

  Converted Wait(size_t i) {
    std::unique_lock<std::mutex> hold(mutex);
    ready.wait(hold, [&] { return done[i] != 0; });
    return std::move(results[i]);
  }

  // The rest is not converted: the workers take no new input and the
  // waiting ends at once.
  void Abandon() {
    stop = true;
    std::lock_guard<std::mutex> hold(mutex);
    std::fill(done.begin(), done.end(), 1);
    ready.notify_all();
  }
};

// A trailing slash asks for a directory even for one input.
bool WantsDirectory(const Options& options) {
  return options.inputs.size() > 1 || IsDirectory(options.output) ||
         (!options.output.empty() && options.output.back() == '/');
}

int RunBatch(const vwhost::Filter& filter, const Options& options) {
  const size_t n = options.inputs.size();
  const mode_t mask = umask(0);
  umask(mask);
  Batch batch(filter, options, static_cast<mode_t>(0666 & ~mask));

  if (options.outputGiven) {
    if (!WantsDirectory(options)) {
      batch.destinations.push_back(options.output);
    } else {
      std::string dir = options.output;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      if (!IsDirectory(dir) && mkdir(dir.c_str(), 0777) != 0) {
        Diagnose(options.output, std::string("cannot create directory: ") + strerror(errno));
        return kSomeFailed;
      }
      std::set<std::string> seen;
      for (const std::string& input : options.inputs) {
        batch.destinations.push_back(OutputName(dir, input, options.settings.format));
        if (!seen.insert(batch.destinations.back()).second) {
          Diagnose(input,
                   "would overwrite " + batch.destinations.back() + ", written for another input");
          return kUsage;
        }
      }
    }
  }

  // Results are reported in input order whatever order they finish in, so
  // the outputs do not depend on the number of jobs.
  const unsigned workers = options.jobs < n ? options.jobs : static_cast<unsigned>(n);
  // One document at a time goes straight to standard output; --strict
  // holds each back until it is known to be whole.
  batch.streamToStdout = batch.destinations.empty() && workers <= 1 && !options.settings.strict;
  std::vector<std::thread> threads;
  if (workers > 1) {
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back([&batch] { batch.Work(); });
  }
  const bool progress = n > 1 && isatty(STDERR_FILENO);
  size_t failed = 0;
  int stdoutError = 0;
  for (size_t i = 0; i < n && stdoutError == 0; ++i) {
    if (progress) fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, n, options.inputs[i].c_str());
    Converted r = workers > 1 ? batch.Wait(i) : batch.Produce(i);
    if (progress) fputs("\r\033[K", stderr);
    if (!r.ok) {
      ++failed;
      // A standard output that cannot be written is reported once, below.
      if (!(r.outputFailed && batch.streamToStdout)) Diagnose(options.inputs[i], r.message);
    }
    if (batch.streamToStdout) {
      stdoutError = batch.stdoutError;
    } else if (batch.destinations.empty() && r.hasOutput) {
      stdoutError = WriteAll(STDOUT_FILENO, r.output);
    }
    if (stdoutError != 0) batch.Abandon();
  }
  for (std::thread& t : threads) t.join();
  if (stdoutError != 0) {
    // A reader that has gone away wants no more and no complaint.
    if (stdoutError != EPIPE) {
      Diagnose("standard output", std::string("write error: ") + strerror(stdoutError));
    }
    return kSomeFailed;
  }
  if (n > 1) fprintf(stderr, "%zu converted, %zu failed\n", n - failed, failed);
  return failed == 0 ? kAllConverted : kSomeFailed;
}

}  // namespace

int Main(int argc, char** argv) {
  Options options;
  try {
    options = Parse(argc, argv);
  } catch (const UsageError& e) {
    fprintf(stderr, "owconv: %s\nTry 'owconv --help' for more information.\n", e.Message().c_str());
    return kUsage;
  }
  if (options.help) {
    fputs(kHelp, stdout);
    return kAllConverted;
  }
  if (options.version) {
    printf("owconv %s\n", OWCONV_VERSION);
    return kAllConverted;
  }

  std::string path = options.filterPath;
  if (path.empty()) {
    const char* fromEnvironment = getenv(kFilterVariable);
    path = fromEnvironment && *fromEnvironment ? fromEnvironment : vwhost::DefaultFilterPath();
  }
  std::string error;
  std::unique_ptr<vwhost::Filter> filter = vwhost::Filter::Load(path, &error);
  if (!filter) {
    Diagnose(path, error);
    return kSomeFailed;
  }
  if (options.bufferGiven && !vwhost::SetReadBufferKiB(options.bufferKiB)) {
    Diagnose("--buffer-kb", "the option service refused " + std::to_string(options.bufferKiB));
    return kUsage;
  }
  if (options.info) {
    PrintInfo(filter->Identity());
    return kAllConverted;
  }
  // A closed standard output shows as EPIPE on the write, which the batch
  // handles, rather than as a signal in whichever thread wrote.
  signal(SIGPIPE, SIG_IGN);
  return RunBatch(*filter, options);
}

}  // namespace owconv
