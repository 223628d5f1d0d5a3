// A body sent compressed (Content-Encoding: gzip or deflate), inflated as
// it arrives, so the document is spooled as it is and never held whole.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_BODY_DECODING_H
#define VUDIR_TOOLS_OWCONV_SERVE_BODY_DECODING_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/body_refusal.h"

struct z_stream_s;

namespace owserve {

enum class Coding { kIdentity, kGzip, kDeflate };

// The coding a request's Content-Encoding values name (each header as it
// came), or the refusal (415) of one we do not serve or of a chain.
std::optional<Coding> ReadCoding(const std::string& values, BodyRefusal* refusal);

class BodyDecoding {
 public:
  // Where decoded bytes go; a refusal stops the decoding.
  using Sink = std::function<BodyRefusal(const char* data, size_t size)>;

  // `limit` bounds the decoded bytes: one past it is refused (413) before
  // any more input is inflated, so a small body that inflates to far more
  // (a bomb) costs at most the limit's worth of work.
  BodyDecoding(Coding coding, uint64_t limit, Sink sink);
  ~BodyDecoding();
  BodyDecoding(const BodyDecoding&) = delete;
  BodyDecoding& operator=(const BodyDecoding&) = delete;

  BodyRefusal Take(const char* data, size_t size);
  // The body is in: a compressed one must have ended.
  BodyRefusal Finish();
  uint64_t Decoded() const { return decoded_; }

 private:
  BodyRefusal Inflate(const char* data, size_t size);
  BodyRefusal Give(const char* data, size_t size);

  Coding coding_;
  uint64_t limit_;
  Sink sink_;
  uint64_t decoded_ = 0;
  std::unique_ptr<z_stream_s> zlib_;
  bool started_ = false, ended_ = false;
  // The first bytes of a deflate body, held until they say whether it has
  // the zlib wrapper the coding names or, as some clients send, none.
  std::string head_;
};

}  // namespace owserve

#endif
