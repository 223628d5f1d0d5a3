/*
 * Turns the pieces of a body, taken in order, into decoded bytes for a sink. Take sets up zlib
 * once it knows the wrapper, Inflate works through each piece with one fixed buffer, and Give
 * counts the output against the limit. The zlib state and the end-of-stream flag last from one
 * piece to the next, so a stream may be cut anywhere; Finish then tells whether it was complete.
 */
#include "serve/body_decoding.h"

#include <zlib.h>

#include <vector>

#include "serve/header_text.h"

namespace owserve {
namespace {

// The largest window zlib has, so streams made with a smaller one inflate too. Negated, it asks
// for a raw stream.
constexpr int kWindowBits = 15;
constexpr int kGzipWrapper = 16;  // added to the window bits: a gzip header and trailer

const char* NameOf(Coding coding) {
  return coding == Coding::kGzip ? "gzip" : "deflate";
}

}  // namespace

// Empty elements and "identity" count for nothing, so "identity, gzip," is plain gzip.
std::optional<Coding> ReadCoding(const std::string& values, BodyRefusal* refusal) {
  std::vector<std::string> codings;
  size_t start = 0;
  while (start <= values.size()) {
    const size_t end = std::min(values.find(',', start), values.size());
    const std::string coding =
        AsciiLowered(TrimBlanks(std::string_view(values).substr(start, end - start)));
    if (!coding.empty() && coding != "identity") codings.push_back(coding);
    start = end + 1;
  }
  if (codings.empty()) return Coding::kIdentity;
  // A chain of codings would multiply what a small body inflates to.
  if (codings.size() > 1) {
    *refusal = {415, "Content-Encoding names more than one coding: send gzip, deflate or none"};
    return std::nullopt;
  }
  if (codings[0] == "gzip" || codings[0] == "x-gzip") return Coding::kGzip;
  if (codings[0] == "deflate") return Coding::kDeflate;
  *refusal = {415,
              "Content-Encoding: " + codings[0] + " is not served: send gzip, deflate or none"};
  return std::nullopt;
}

BodyDecoding::BodyDecoding(Coding coding, uint64_t limit, Sink sink)
    : coding_(coding), limit_(limit), sink_(std::move(sink)) {}

BodyDecoding::~BodyDecoding() {
  if (started_) inflateEnd(zlib_.get());
}

BodyRefusal BodyDecoding::Give(const char* data, size_t size) {
  // Counted before it is passed on, so the piece that crosses the limit never reaches the sink.
  decoded_ += size;
  if (decoded_ > limit_) return {413, kOverMaxBytes};
  return sink_(data, size);
}

BodyRefusal BodyDecoding::Take(const char* data, size_t size) {
  if (coding_ == Coding::kIdentity) return Give(data, size);
  if (started_) return Inflate(data, size);
  int windowBits = kWindowBits + kGzipWrapper;
  if (coding_ == Coding::kDeflate) {
    // Pieces can be a single byte long, and the choice needs two. For example 0x78 0x9C has low
    // nibble 8 and makes 30876, which is 31 * 996: a zlib header.
    head_.append(data, size);
    if (head_.size() < 2) return {};
    // The zlib header: method 8 in the low nibble, both bytes a multiple
    // of 31. A raw stream has none.
    const unsigned first = static_cast<unsigned char>(head_[0]);
    const unsigned second = static_cast<unsigned char>(head_[1]);
    windowBits =
        (first & 0x0F) == 8 && (first * 256 + second) % 31 == 0 ? kWindowBits : -kWindowBits;
  }
  // make_unique zeroes the struct, which inflateInit2 needs: null allocators select zlib's own.
  zlib_ = std::make_unique<z_stream>();
  if (inflateInit2(zlib_.get(), windowBits) != Z_OK) return {500, "no memory to inflate the body"};
  started_ = true;
  if (coding_ == Coding::kGzip) return Inflate(data, size);
  // The held bytes already include this piece, so they go in instead of `data`.
  const std::string held = std::move(head_);
  return Inflate(held.data(), held.size());
}

BodyRefusal BodyDecoding::Inflate(const char* data, size_t size) {
  // No input says nothing: not even that another gzip member begins.
  if (size == 0) return {};
  z_stream* z = zlib_.get();
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->avail_in = static_cast<uInt>(size);
  char out[16384];
  // A full output buffer can mean zlib holds more output, so the loop goes on even when the input
  // is used up.
  do {
    if (ended_) {
      // gzip allows members one after another; deflate is one stream.
      if (coding_ != Coding::kGzip)
        return {400, "the deflate body goes on past the end of its stream"};
      inflateReset(z);
      ended_ = false;
    }
    z->next_out = reinterpret_cast<Bytef*>(out);
    z->avail_out = sizeof out;
    const int status = inflate(z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return {400, std::string("the ") + NameOf(coding_) +
                       " body is damaged: " + (z->msg ? z->msg : "it does not inflate")};
    }
    if (const size_t made = sizeof out - z->avail_out) {
      if (BodyRefusal refused = Give(out, made)) return refused;
    }
    if (status == Z_STREAM_END) {
      ended_ = true;
      // Without this, output that exactly fills the buffer would send the loop round again, as if
      // more followed the stream.
      if (z->avail_in == 0) break;
    }
    if (status == Z_BUF_ERROR) break;  // nothing more without more input
  } while (z->avail_in > 0 || z->avail_out == 0);
  return {};
}

BodyRefusal BodyDecoding::Finish() {
  // A lone held byte of a deflate body counts as cut short; a body with no bytes passes here.
  if (coding_ == Coding::kIdentity || (!started_ && head_.empty()) || ended_) return {};
  return {400, std::string("the ") + NameOf(coding_) + " body ends before its stream does"};
}

}  // namespace owserve
