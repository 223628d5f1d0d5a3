// owconv-serve: what `owconv serve` runs (serve_program.h); its workers
// are this program too.
#include "serve/serve.h"

int main(int argc, char** argv) {
  return owserve::Serve(argc, argv);
}
