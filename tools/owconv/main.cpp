#include <string.h>

#include "cli.h"
#if OWCONV_SERVE
#include "serve/serve.h"
#endif

int main(int argc, char** argv) {
#if OWCONV_SERVE
  // A document named "serve" is still converted as ./serve.
  if (argc > 1 && strcmp(argv[1], "serve") == 0) return owserve::Serve(argc, argv);
#endif
  return owconv::Main(argc, argv);
}
