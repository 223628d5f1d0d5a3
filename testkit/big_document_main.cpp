// big_document KIND MIB: a generated document on standard output.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "testkit/big_document.h"

int main(int argc, char** argv) {
  const owtest::BigKind* kind = argc == 3 ? owtest::FindBigKind(argv[1]) : nullptr;
  if (kind == nullptr) {
    fprintf(stderr, "usage: big_document KIND MIB, KIND one of:");
    for (const owtest::BigKind& k : owtest::BigKinds()) fprintf(stderr, " %s", k.name);
    fprintf(stderr, "\n");
    return 2;
  }
  // MIB becomes bytes, so 3 gives 3145728. Text with no leading digits parses as 0, and the
  // document then gets its minimum of three blocks of text.
  const uint64_t size = strtoull(argv[2], nullptr, 10) << 20;
  const bool ok = owtest::WriteBigDocument(*kind, size, [](const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = write(STDOUT_FILENO, p, n);
      // One write may take only part of the piece, so the loop goes on from there.
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  });
  return ok ? 0 : 1;
}
