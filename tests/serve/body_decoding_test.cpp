// A compressed body inflated piece by piece as it arrives: the same bytes
// however it is cut, the limit held on what it inflates to, and the
// codings a request may name.
#include "serve/body_decoding.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

namespace owserve {
namespace {

// `data` deflated with zlib's window bits `bits` (15: the zlib wrapper,
// -15: none, 31: gzip).
std::string Packed(const std::string& data, int bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// What a decoding of `body`, given in two pieces cut at `cut`, hands on,
// and its last word.
struct Decoded {
  std::string out;
  BodyRefusal refusal;
};
Decoded Decode(Coding coding, const std::string& body, size_t cut, uint64_t limit = 1 << 20) {
  Decoded d;
  BodyDecoding decoding(coding, limit, [&](const char* data, size_t size) {
    d.out.append(data, size);
    return BodyRefusal{};
  });
  d.refusal = decoding.Take(body.data(), cut);
  if (!d.refusal) d.refusal = decoding.Take(body.data() + cut, body.size() - cut);
  if (!d.refusal) d.refusal = decoding.Finish();
  return d;
}

// A text that packs well but not to nothing, long enough to fill the
// decoder's output more than once.
std::string Sample() {
  std::string s;
  for (int i = 0; i < 6000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return s;
}

TEST(BodyDecoding, InflatesTheSameWhereverTheBodyIsCut) {
  const std::string sample = Sample();
  const struct {
    const char* name;
    Coding coding;
    std::string body;
  } cases[] = {
      {"gzip", Coding::kGzip, Packed(sample, 31)},
      {"gzip in two members", Coding::kGzip,
       Packed(sample.substr(0, 1000), 31) + Packed(sample.substr(1000), 31)},
      {"deflate", Coding::kDeflate, Packed(sample, 15)},
      {"deflate without its wrapper", Coding::kDeflate, Packed(sample, -15)},
      {"identity", Coding::kIdentity, sample},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.body.size(); cut += cut < 64 ? 1 : 97) {
      const Decoded d = Decode(c.coding, c.body, cut);
      ASSERT_FALSE(d.refusal) << c.name << " cut at " << cut << ": " << d.refusal.message;
      ASSERT_EQ(d.out, sample) << c.name << " cut at " << cut;
    }
  }
}

TEST(BodyDecoding, GivesAllOfWhatTheLastPieceInflatesTo) {
  // A piece that inflates to many times the decoder's buffer, so that its
  // input is all read while output is still held back; sizes on either
  // side of the buffer's multiples, every coding.
  for (size_t size = (64 << 10) - 64; size <= (64 << 10) + 64; ++size) {
    const std::string zeros(size, '\0');
    for (const auto& [coding, bits] :
         {std::pair{Coding::kGzip, 31}, std::pair{Coding::kDeflate, 15},
          std::pair{Coding::kDeflate, -15}}) {
      const std::string body = Packed(zeros, bits);
      const Decoded d = Decode(coding, body, body.size());
      ASSERT_FALSE(d.refusal) << size << " bytes, window bits " << bits << ": "
                              << d.refusal.message;
      ASSERT_EQ(d.out.size(), size) << "window bits " << bits;
    }
  }
}

TEST(BodyDecoding, RefusesWhatIsDamagedEndsEarlyOrOutgrowsTheLimit) {
  const std::string sample = Sample();
  const std::string gzip = Packed(sample, 31);
  const struct {
    const char* name;
    Coding coding;
    std::string body;
    uint64_t limit;
    int status;
  } cases[] = {
      {"gzip cut short", Coding::kGzip, gzip.substr(0, gzip.size() - 4), 1 << 20, 400},
      {"one byte of deflate", Coding::kDeflate, Packed(sample, 15).substr(0, 1), 1 << 20, 400},
      {"not gzip", Coding::kGzip, sample, 1 << 20, 400},
      {"gzip and more", Coding::kGzip, gzip + "more", 1 << 20, 400},
      {"deflate and more", Coding::kDeflate, Packed(sample, 15) + "x", 1 << 20, 400},
      {"one past the limit", Coding::kGzip, gzip, sample.size() - 1, 413},
      {"at the limit", Coding::kGzip, gzip, sample.size(), 0},
      {"identity past the limit", Coding::kIdentity, sample, sample.size() - 1, 413},
  };
  for (const auto& c : cases) {
    const Decoded d = Decode(c.coding, c.body, c.body.size() / 2, c.limit);
    EXPECT_EQ(d.refusal.status, c.status) << c.name << ": " << d.refusal.message;
    // Past the limit, no more than the limit reaches the spool.
    EXPECT_LE(d.out.size(), c.limit) << c.name;
  }
}

TEST(BodyDecoding, ReadsTheCodingsARequestNames) {
  const struct {
    std::string values;  // each header's value, as the server joins them
    std::optional<Coding> coding;
  } cases[] = {
      {"", Coding::kIdentity},
      {"identity,", Coding::kIdentity},
      {"gzip,", Coding::kGzip},
      {" GZip ,", Coding::kGzip},
      {"x-gzip,", Coding::kGzip},
      {"deflate,", Coding::kDeflate},
      {"identity, gzip,", Coding::kGzip},
      {"gzip, deflate,", std::nullopt},
      {"gzip,gzip,", std::nullopt},
      {"br,", std::nullopt},
      {"zstd,", std::nullopt},
  };
  for (const auto& c : cases) {
    BodyRefusal refusal;
    EXPECT_EQ(ReadCoding(c.values, &refusal), c.coding) << c.values;
    EXPECT_EQ(refusal.status, c.coding ? 0 : 415) << c.values;
  }
}

}  // namespace
}  // namespace owserve
