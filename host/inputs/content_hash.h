// The content hash a journal tells an unchanged input by: SHA-256 from
// Debian's nettle where the build found it. Where it did not (a cross
// build without the target's nettle), there is no hash and an input is
// told by its size and modification time alone; the journal's header
// names which, so journals of the two kinds are never mixed.
#ifndef VUDIR_HOST_INPUTS_CONTENT_HASH_H
#define VUDIR_HOST_INPUTS_CONTENT_HASH_H

#include <stddef.h>

#include <memory>
#include <string>

namespace vwinputs {

// "sha256", or "none".
const char* ContentHashName();

class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;

  void Update(const void* data, size_t size);
  // The digest in lower-case hex; empty without a hash.
  std::string Hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hash of the contents of the file open as `fd`, read in pieces from
// its start (its offset untouched); empty with `error` said when it
// cannot be read.
std::string HashFd(int fd, std::string* error);

}  // namespace vwinputs

#endif
