// The owconv command line: options, the batch of inputs and where each
// output goes. Returns the exit status.
#ifndef VUDIR_TOOLS_OWCONV_CLI_H
#define VUDIR_TOOLS_OWCONV_CLI_H

namespace owconv {

enum ExitStatus { kAllConverted = 0, kSomeFailed = 1, kUsage = 2 };

int Main(int argc, char** argv);

}  // namespace owconv

#endif
