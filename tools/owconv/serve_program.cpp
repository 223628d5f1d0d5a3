#include "serve_program.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace owconv {

int ExecServe(char** argv) {
  // Found as the filter is, relative to the program: bin/../lib/vudir in
  // the build tree as when installed, so the tree can move as a whole.
  char self[PATH_MAX];
  if (realpath("/proc/self/exe", self) == nullptr) {
    fprintf(stderr, "owconv serve: cannot find its own program\n");
    return 1;
  }
  std::string program = self;
  program = program.substr(0, program.rfind('/')) + "/../lib/vudir/" + kServeProgram;
  execv(program.c_str(), argv);
  fprintf(stderr, "owconv serve: cannot start %s: %s\n", program.c_str(), strerror(errno));
  return 1;
}

}  // namespace owconv
