#include "batch.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "diagnostics.h"
#include "endings.h"
#include "exit_status.h"
#include "file_output.h"
#include "host/convert/convert.h"
#include "host/convert/output.h"
#include "host/inputs/walk.h"
#include "host/io/write_all.h"
#include "output_tree.h"
#include "reporter.h"
#include "scheduler.h"
#include "temp_files.h"

namespace vwbatch {

namespace {

// Inputs converted ahead of the oldest one not yet said, per job: enough
// to keep every job busy while one document takes long; few enough that
// what waits for standard output stays small.
constexpr size_t kAheadPerJob = 256;

// The inputs of a list, each into its file, into standard output, or
// (for an output that must wait its turn) into memory.
struct FileList {
  const vwengine::Filter& filter;
  const Options& options;
  const OutputTree* tree;  // for an output directory, where files are
  mode_t mode;
  bool streamToStdout = false;  // one document at a time, none held back
  int stdoutError = 0;          // of the last document streamed there

  void Convert(Item& item) {
    const std::string& input = item.found.path;
    vwconvert::ConversionResult r;
    std::unique_ptr<vwengine::Source> source = vwengine::Source::Open(input, &r.message);
    if (!source) r.ending = Ending::kReadFailed;
    // A directory among a list of files was most likely meant to be walked.
    if (struct stat st; !source && stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      r.message = vwinputs::kDirectoryWithoutRecurse;
    }
    if (source) {
      item.bytes = source->Size();
      if (tree) {
        r = ConvertIntoTree(filter, options.settings, input, *source, *tree->Root(),
                            item.output.substr(tree->Path().size() + 1), item.output, mode);
      } else if (!item.output.empty()) {
        r = ConvertToFile(filter, options.settings, input, *source, item.output, mode);
      } else if (streamToStdout) {
        vwconvert::Output out(STDOUT_FILENO);
        r = vwconvert::ConvertSource(filter, options.settings, input, *source, out);
        out.Flush();
        stdoutError = out.Error();
      } else {
        vwconvert::Output out;
        r = vwconvert::ConvertSource(filter, options.settings, input, *source, out);
        if (r.kept) item.held = out.Take();
      }
    }
    item.tally = CountedInList(r.ending);
    // A standard output that cannot be written is said once, at the end.
    if (!r.Complete() && !(r.ending == Ending::kOutputFailed && streamToStdout)) {
      item.Say(input, r.message);
    }
  }
};

}  // namespace

int RunBatch(const vwengine::Filter& filter, const Options& options,
             const Destinations& destinations) {
  const size_t n = options.inputs.size();
  std::unique_ptr<OutputTree> tree;
  if (!destinations.directory.empty()) {
    std::string why;
    tree = OutputTree::Open(destinations.directory, true, &why);
    if (!tree) {
      Diagnose(options.output, why);
      return kSomeFailed;
    }
  } else if (!destinations.files.empty()) {
    if (const OpenDirectory beside =
            OpenOutputDirectory(AT_FDCWD, DirectoryOf(destinations.files.front()))) {
      RemoveStaleTempFiles(beside->fd);
    }
  }
  FileList list{filter, options, tree.get(), OutputMode()};
  const bool toStdout = destinations.files.empty();
  const unsigned jobs = options.jobs < n ? options.jobs : static_cast<unsigned>(n);
  // One document at a time goes straight to standard output; --strict
  // holds each back until it is known to be whole.
  list.streamToStdout = toStdout && jobs <= 1 && !options.settings.strict;

  Reporter reporter(false,
                    n > 1 && isatty(STDERR_FILENO) ? std::make_unique<Progress>(stderr) : nullptr);
  int stdoutError = 0;
  Scheduler scheduler(
      jobs, jobs > 1 ? kAheadPerJob : 0, [&list](Item& item, unsigned) { list.Convert(item); },
      [&](Item& item) {
        reporter.Say(item);
        if (list.streamToStdout) {
          stdoutError = list.stdoutError;
        } else if (toStdout && !item.held.empty()) {
          stdoutError = vwio::WriteAll(STDOUT_FILENO, item.held);
        }
        return stdoutError == 0;
      },
      [&reporter] { reporter.Waiting(); });
  for (size_t i = 0; i < n; ++i) {
    auto item = std::make_unique<Item>();
    item->found.path = options.inputs[i];
    if (!toStdout) item->output = destinations.files[i];
    if (!scheduler.Add(std::move(item))) break;
  }
  scheduler.Finish();
  reporter.Clear();
  if (stdoutError != 0) {
    // A reader that has gone away wants no more and no complaint.
    if (stdoutError != EPIPE) {
      Diagnose("standard output", std::string("write error: ") + strerror(stdoutError));
    }
    return kSomeFailed;
  }
  if (n > 1) reporter.Summarize();
  return ExitStatusOf(reporter.Total());
}

}  // namespace vwbatch
