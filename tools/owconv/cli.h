// The owconv command line as a whole: options, the filter, the batch.
// Returns the exit status.
#ifndef VUDIR_TOOLS_OWCONV_CLI_H
#define VUDIR_TOOLS_OWCONV_CLI_H

namespace owconv {

enum ExitStatus { kAllConverted = 0, kSomeFailed = 1, kUsage = 2 };

int Main(int argc, char** argv);

}  // namespace owconv

#endif
