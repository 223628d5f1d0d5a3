// The owconv command line as a whole: options, the filter, the batch.
// Returns the exit status.
#ifndef VUDIR_TOOLS_OWCONV_CLI_H
#define VUDIR_TOOLS_OWCONV_CLI_H

#include "host/batch/exit_status.h"

namespace owconv {

int Main(int argc, char** argv);

}  // namespace owconv

#endif
