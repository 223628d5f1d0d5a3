#include "batch.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "diagnostics.h"
#include "exit_status.h"
#include "file_output.h"
#include "host/convert/convert.h"
#include "host/convert/output.h"
#include "output_tree.h"
#include "temp_files.h"

namespace owconv {

namespace {

// Writes all of `data` to `fd`; 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view data) {
  Output out(fd);
  out.Put(data);
  out.Flush();
  return out.Error();
}

struct Batch {
  Batch(const vwhost::Filter& f, const Options& o, const Destinations& d, const OutputTree* t,
        mode_t m)
      : filter(f),
        options(o),
        files(d.files),
        tree(t),
        mode(m),
        results(o.inputs.size()),
        done(o.inputs.size(), 0) {}

  const vwhost::Filter& filter;
  const Options& options;
  const std::vector<std::string>& files;  // empty: standard output
  const OutputTree* tree;                 // for an output directory, where files are
  mode_t mode;
  bool streamToStdout = false;  // one document at a time, none held back
  int stdoutError = 0;          // of the last document streamed there

  std::vector<ConversionResult> results;
  std::vector<char> done;
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};  // standard output is gone: nothing more to do

  // Converts input i into its file, into standard output, or (for an
  // output that must wait its turn) into memory.
  ConversionResult Produce(size_t i) {
    ConversionResult r;
    const std::string& input = options.inputs[i];
    std::unique_ptr<vwhost::Source> source = vwhost::Source::Open(input, &r.message);
    if (!source) return r;
    if (tree) {
      r = ConvertIntoTree(filter, options.settings, input, *source, *tree->Root(),
                          files[i].substr(tree->Path().size() + 1), files[i], mode);
    } else if (!files.empty()) {
      r = ConvertToFile(filter, options.settings, input, *source, files[i], mode);
    } else if (streamToStdout) {
      Output out(STDOUT_FILENO);
      r = ConvertSource(filter, options.settings, input, *source, out);
      out.Flush();
      stdoutError = out.Error();
    } else {
      Output out;
      r = ConvertSource(filter, options.settings, input, *source, out);
      if (r.kept) r.output = out.Take();
    }
    return r;
  }

  void Work() {
    for (size_t i; !stop && (i = next.fetch_add(1)) < options.inputs.size();) {
      ConversionResult r = Produce(i);
      std::lock_guard<std::mutex> hold(mutex);
      results[i] = std::move(r);
      done[i] = 1;
      ready.notify_all();
    }
  }

  ConversionResult Wait(size_t i) {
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

}  // namespace

int RunBatch(const vwhost::Filter& filter, const Options& options,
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
  const mode_t mask = umask(0);
  umask(mask);
  Batch batch(filter, options, destinations, tree.get(), static_cast<mode_t>(0666 & ~mask));

  // Results are reported in input order whatever order they finish in, so
  // the outputs do not depend on the number of jobs.
  const unsigned workers = options.jobs < n ? options.jobs : static_cast<unsigned>(n);
  // One document at a time goes straight to standard output; --strict
  // holds each back until it is known to be whole.
  batch.streamToStdout = batch.files.empty() && workers <= 1 && !options.settings.strict;
  std::vector<std::thread> threads;
  if (workers > 1) {
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back([&batch] { batch.Work(); });
  }
  const bool progress = n > 1 && isatty(STDERR_FILENO);
  size_t failed = 0;
  int stdoutError = 0;
  for (size_t i = 0; i < n && stdoutError == 0; ++i) {
    if (progress) {
      fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, n, Printable(options.inputs[i]).c_str());
    }
    ConversionResult r = workers > 1 ? batch.Wait(i) : batch.Produce(i);
    if (progress) fputs("\r\033[K", stderr);
    if (!r.Complete()) {
      ++failed;
      // A standard output that cannot be written is reported once, below.
      if (!(r.ending == Ending::kOutputFailed && batch.streamToStdout))
        Diagnose(options.inputs[i], r.message);
    }
    if (batch.streamToStdout) {
      stdoutError = batch.stdoutError;
    } else if (batch.files.empty() && r.kept) {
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

}  // namespace owconv
