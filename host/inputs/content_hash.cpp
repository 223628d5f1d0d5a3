/*
 * Turns bytes fed in pieces into a hex SHA-256 through nettle; a build without nettle keeps the
 * same calls, but they do no work and yield an empty string. HashFd drives the class: one Update
 * per block read, then a single Hex at the end of the file.
 */
#include "content_hash.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#ifdef VWINPUTS_HAVE_NETTLE
#include <nettle/sha2.h>
#endif

namespace vwinputs {

#ifdef VWINPUTS_HAVE_NETTLE
struct ContentHash::State {
  sha256_ctx context;
};
const char* ContentHashName() {
  return "sha256";
}
ContentHash::ContentHash() : state_(std::make_unique<State>()) {
  sha256_init(&state_->context);
}
void ContentHash::Update(const void* data, size_t size) {
  sha256_update(&state_->context, size, static_cast<const uint8_t*>(data));
}
// nettle's digest call also resets the context, so a second Hex would give the hash of no data.
std::string ContentHash::Hex() {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&state_->context, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t b : digest) {
    // High nibble first: 0xa7 gives "a7".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}
#else
struct ContentHash::State {};
const char* ContentHashName() {
  return "none";
}
ContentHash::ContentHash() = default;
void ContentHash::Update(const void*, size_t) {}
std::string ContentHash::Hex() {
  return "";
}
#endif

// Defined here because unique_ptr needs State complete to delete it.
ContentHash::~ContentHash() = default;

std::string HashFd(int fd, std::string* error) {
#ifndef VWINPUTS_HAVE_NETTLE
  // Nothing to hash with: reading the file would be wasted.
  (void)fd;
  (void)error;
  // `error` stays untouched, which tells this empty result from a failed read.
  return "";
#endif
  ContentHash hash;
  std::vector<char> buffer(size_t{1} << 16);
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
    if (n == 0) break;
    if (n < 0) {
      // `at` has not moved, so the retry reads the same block.
      if (errno == EINTR) continue;
      *error = std::string("cannot read: ") + strerror(errno);
      return "";
    }
    hash.Update(buffer.data(), static_cast<size_t>(n));
    at += n;
  }
  return hash.Hex();
}

}  // namespace vwinputs
