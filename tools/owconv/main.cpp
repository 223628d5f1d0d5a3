#include "cli.h"

int main(int argc, char** argv) {
  return owconv::Main(argc, argv);
}
