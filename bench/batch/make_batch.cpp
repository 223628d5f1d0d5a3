// make_batch DIR COUNT [SEED [DIRS]]: COUNT documents of 2 to 8 KiB into
// DIR, which must not exist yet, so that a run never measures a directory
// holding leftovers. Each document's mix, size and words follow from SEED
// and its number alone: the same arguments make the same files. With
// DIRS, they are spread in runs of consecutive numbers over that many
// subdirectories (DIR/s000/d00000.ow, ...), as a tree holds them.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "bench/documents.h"

namespace {

constexpr size_t kSmallest = 2 * 1024;
constexpr size_t kLargest = 8 * 1024;
// A document ends with a whole paragraph, which may run this far past the
// size asked for (a paragraph followed by a run of skipped bytes).
constexpr size_t kParagraphRoom = 512;

// splitmix64: one independent value per document from the seed.
uint64_t Mixed(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

bool ParseCount(const char* s, unsigned long long* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtoull(s, &end, 10);
  return errno == 0 && end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long count = 0, seed = vwbench::kDefaultSeed, dirs = 0;
  if (argc < 3 || argc > 5 || !ParseCount(argv[2], &count) ||
      (argc >= 4 && !ParseCount(argv[3], &seed)) || (argc == 5 && !ParseCount(argv[4], &dirs))) {
    fprintf(stderr, "usage: make_batch DIR COUNT [SEED [DIRS]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (mkdir(dir.c_str(), 0777) != 0) {
    fprintf(stderr, "make_batch: %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
  }
  constexpr size_t kMixes = sizeof(vwbench::kAllMixes) / sizeof(vwbench::kAllMixes[0]);
  const int width = snprintf(nullptr, 0, "%llu", count > 0 ? count - 1 : 0);
  const int dirWidth = snprintf(nullptr, 0, "%llu", dirs > 1 ? dirs - 1 : 0);
  const unsigned long long perDir = dirs > 0 ? (count + dirs - 1) / dirs : 0;
  for (unsigned long long i = 0; i < count; ++i) {
    const uint64_t r = Mixed(seed ^ Mixed(i));
    const vwbench::Mix mix = vwbench::kAllMixes[r % kMixes];
    const size_t size = kSmallest + (r >> 8) % (kLargest - kParagraphRoom - kSmallest + 1);
    const vwbench::Document doc = vwbench::MakeDocument(mix, size, r);
    if (doc.bytes.size() > kLargest) {
      fprintf(stderr, "make_batch: document %llu came out %zu bytes\n", i, doc.bytes.size());
      return 1;
    }
    char name[64];
    std::string path = dir;
    if (dirs > 0) {
      snprintf(name, sizeof name, "/s%0*llu", dirWidth, i / perDir);
      path += name;
      if (i % perDir == 0 && mkdir(path.c_str(), 0777) != 0) {
        fprintf(stderr, "make_batch: %s: %s\n", path.c_str(), strerror(errno));
        return 1;
      }
    }
    snprintf(name, sizeof name, "/d%0*llu.ow", width, i);
    path += name;
    FILE* f = fopen(path.c_str(), "wb");
    const bool written =
        f != nullptr && fwrite(doc.bytes.data(), 1, doc.bytes.size(), f) == doc.bytes.size();
    if (f == nullptr || fclose(f) != 0 || !written) {
      fprintf(stderr, "make_batch: %s: %s\n", path.c_str(), strerror(errno));
      return 1;
    }
  }
  return 0;
}
