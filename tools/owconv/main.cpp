#include <stdio.h>
#include <string.h>

#include "cli.h"
#if OWCONV_SERVE
#include "serve_program.h"
#endif

int main(int argc, char** argv) {
  // "serve" is the service, in every build; a document of that name is
  // converted as ./serve.
  if (argc > 1 && strcmp(argv[1], "serve") == 0) {
#if OWCONV_SERVE
    return owconv::ExecServe(argv);
#else
    fputs("owconv: built without serve support (libmicrohttpd and nettle): no owconv serve\n",
          stderr);
    return 1;
#endif
  }
  return owconv::Main(argc, argv);
}
