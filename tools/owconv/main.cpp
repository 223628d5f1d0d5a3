#include <string.h>

#include "cli.h"
#if OWCONV_SERVE
#include "serve_program.h"
#endif

int main(int argc, char** argv) {
#if OWCONV_SERVE
  // A document named "serve" is still converted as ./serve.
  if (argc > 1 && strcmp(argv[1], "serve") == 0) return owconv::ExecServe(argv);
#endif
  return owconv::Main(argc, argv);
}
