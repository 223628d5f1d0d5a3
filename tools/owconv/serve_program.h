// `owconv serve` is a program of its own, owconv-serve in lib/vudir/, so
// that a conversion maps none of the HTTP server, its TLS and the archive
// libraries it links: owconv replaces itself with it.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_PROGRAM_H
#define VUDIR_TOOLS_OWCONV_SERVE_PROGRAM_H

namespace owconv {

// The file name of the service's program, in lib/vudir/.
inline constexpr char kServeProgram[] = "owconv-serve";

// Runs `owconv serve …` as owconv-serve with the same arguments (argv[1]
// stays "serve"); returns only if that program cannot be started.
int ExecServe(char** argv);

}  // namespace owconv

#endif
