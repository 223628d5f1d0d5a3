// `owconv serve`: the HTTP conversion service (README, owconv serve).
#ifndef VUDIR_TOOLS_OWCONV_SERVE_SERVE_H
#define VUDIR_TOOLS_OWCONV_SERVE_SERVE_H

namespace owserve {

// argv[0] is the program, argv[1] "serve"; returns the exit status.
int Serve(int argc, char** argv);

}  // namespace owserve

#endif
