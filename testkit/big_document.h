// Generated documents of any size, made as they are written, for the
// tests that hold owconv to its bounds: prose, and each of the shapes that
// once made a view grow with the document (a paragraph without end, runs
// of one control byte, a 250-stop ruler, lines that start ever further
// right, a new run at every character).
#ifndef VUDIR_TESTKIT_BIG_DOCUMENT_H
#define VUDIR_TESTKIT_BIG_DOCUMENT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace owtest {

struct BigKind {
  const char* name;
  std::vector<unsigned> stops;  // of the opening format line, in columns
  std::string unit;             // the text, repeated up to the size
};

// prose, paragraph, tabs, breaks, specials, next-stops, wide-ruler,
// hanging, long-hanging, tab-to-ruler, hang-breaks, toggles, fonts,
// styled-cells.
const std::vector<BigKind>& BigKinds();
const BigKind* FindBigKind(const std::string& name);

// Hands the document to `put` a piece at a time: block 0 with the opening
// line, `size` bytes of text at least, and the byte that ends the text.
// Stops early, returning false, when `put` does.
bool WriteBigDocument(const BigKind& kind, uint64_t size,
                      const std::function<bool(const uint8_t*, size_t)>& put);

// The same document whole in memory, for the tests that read it in place.
std::string BigDocument(const std::string& kind, uint64_t size);

}  // namespace owtest

#endif
