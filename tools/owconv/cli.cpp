/*
 * Takes one run of the command from its arguments to an exit status. Main parses the options and
 * plans the outputs, answers requests that need no filter, then loads the filter and passes it
 * with the options to a batch over a tree or over the listed inputs. Mistakes found while parsing
 * or planning arrive as UsageError and end the run before the filter is loaded. A filter that
 * fails to load gives a different status from a usage mistake.
 */
#include "cli.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "command_line.h"
#include "host/batch/batch.h"
#include "host/batch/destinations.h"
#include "host/batch/diagnostics.h"
#include "host/batch/temp_files.h"
#include "host/batch/tree_batch.h"
#include "host/engine/filter.h"

#ifndef OWCONV_VERSION
#define OWCONV_VERSION "unknown"
#endif

namespace owconv {

namespace {

constexpr char kFilterVariable[] = "OWCONV_FILTER";

void PrintInfo(const vwengine::FilterIdentity& id) {
  printf("filter: %s\n", id.path.c_str());
  printf("id: %u\n", id.id);
  printf("format: %s\n", id.format.c_str());
  printf("built: %s %s\n", id.buildDate.c_str(), id.buildTime.c_str());
  printf("save record: %u bytes\n", id.saveSize);
  printf("document state: %u bytes\n", id.stateSize);
}

// The option wins over the environment variable, which wins over the built-in default. A variable
// that is set but empty counts as unset.
std::string FilterPath(const Options& options) {
  if (!options.filterPath.empty()) return options.filterPath;
  const char* fromEnvironment = getenv(kFilterVariable);
  return fromEnvironment && *fromEnvironment ? fromEnvironment : vwengine::DefaultFilterPath();
}

// A package is one binary file: it makes no sense on a terminal, and
// several in a row on standard output make no sense anywhere.
void CheckPackageOutput(const Options& options, const vwbatch::Destinations& destinations) {
  // No planned files means the results go to standard output, the only case with anything to
  // refuse. Two inputs are refused even into a pipe, while a single one is refused only when
  // standard output is a terminal.
  if (!vwrequest::IsPackage(options.settings.format) || !destinations.files.empty()) return;
  const std::string kind = options.settings.format == vwrequest::Format::kOdt ? "an ODT" : "a DOCX";
  if (options.inputs.size() > 1) {
    throw UsageError(kind + " file holds one document; give -o DIRECTORY for several");
  }
  if (isatty(STDOUT_FILENO)) {
    throw UsageError("will not write " + kind + " file to a terminal; use -o FILE or a pipe");
  }
}

}  // namespace

int Main(int argc, char** argv) {
  Options options;
  vwbatch::Destinations destinations;
  // Everything the command line asks is checked before anything is
  // loaded or created.
  try {
    options = ParseCommandLine(argc, argv);
    // Help, version, info and the listings convert nothing, and the parser lets them through
    // without inputs, so there is nothing to plan. A tree walk is skipped too: RunTreeBatch is
    // called without destinations, which stay empty for it.
    if (!options.help && !options.version && !options.info &&
        options.listing == vwbatch::Listing::kNone && !options.tree.Walks()) {
      destinations = vwbatch::PlanDestinations(options);
      CheckPackageOutput(options, destinations);
    }
  } catch (const UsageError& e) {
    fprintf(stderr, "owconv: %s\nTry 'owconv --help' for more information.\n", e.Message().c_str());
    return vwbatch::kUsage;
  }
  // From here the order of the tests settles which request wins when several are given: help, then
  // version, then a listing. All three return before the filter is loaded, so they work where none
  // can be found.
  if (options.help) {
    fputs(HelpText().c_str(), stdout);
    return vwbatch::kAllConverted;
  }
  if (options.version) {
    printf("owconv %s\n", OWCONV_VERSION);
    return vwbatch::kAllConverted;
  }
  if (options.listing != vwbatch::Listing::kNone) {
    fputs((options.listing == vwbatch::Listing::kFormats ? FormatListText() : EncodingListText())
              .c_str(),
          stdout);
    return vwbatch::kAllConverted;
  }

  const std::string path = FilterPath(options);
  std::string error;
  std::unique_ptr<vwengine::Filter> filter = vwengine::Filter::Load(path, &error);
  if (!filter) {
    vwbatch::Diagnose(path, error);
    return vwbatch::kSomeFailed;
  }
  // A size the parser accepted can still be refused here, and that ends the run with the usage
  // status before the info request or a batch is reached.
  if (options.bufferGiven && !vwengine::SetReadBufferKiB(options.bufferKiB)) {
    vwbatch::Diagnose("--buffer-kb",
                      "the option service refused " + std::to_string(options.bufferKiB));
    return vwbatch::kUsage;
  }
  if (options.info) {
    PrintInfo(filter->Identity());
    return vwbatch::kAllConverted;
  }

  // A closed standard output shows as EPIPE on the write, which the batch
  // handles, rather than as a signal in whichever thread wrote.
  signal(SIGPIPE, SIG_IGN);
  vwbatch::RemoveTempFilesOnSignal();
  if (options.tree.Walks()) return vwbatch::RunTreeBatch(*filter, options);
  return vwbatch::RunBatch(*filter, options, destinations);
}

}  // namespace owconv
