// Seed inputs for the protocol fuzzer: documents from the document builder,
// each behind a header that picks one kind of host behaviour.
#ifndef VUDIR_FUZZ_SEEDS_H
#define VUDIR_FUZZ_SEEDS_H

#include <string>
#include <vector>

#include "testkit/doc_builder.h"

namespace vwfuzz {

struct Seed {
  std::string name;
  vwtest::Bytes bytes;  // header, then the document
};

std::vector<Seed> MakeSeeds();

// A document behind the plain header: stop at every break, record every
// chunk end, no faults.
vwtest::Bytes WithPlainHeader(const vwtest::Bytes& document);

}  // namespace vwfuzz

#endif
