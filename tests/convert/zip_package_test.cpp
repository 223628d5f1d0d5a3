// The packages' ZIP writer, read back by libzip: whole and streamed
// members come back byte for byte with their checksums, a member past
// 4 GiB gets its 64-bit sizes, and an output that fails stops the package
// without a problem of its own.
#include "host/convert/writers/zip_package.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using vwconvert::Output;
using vwconvert::ZipPackage;

struct Member {
  std::string name;
  std::string bytes;
  enum Kind { kStored, kWhole, kStreamed } kind;
  size_t piece = 0;  // a streamed member's bytes go in pieces of this size
};

// libzip's reading of `archive`: each member's name, method and bytes.
struct Read {
  std::string name;
  int32_t method;
  std::string bytes;
};

std::vector<Read> ReadBack(const std::string& archive) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error) : nullptr;
  EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
  zip_error_fini(&error);
  std::vector<Read> members;
  if (zip == nullptr) {
    if (source) zip_source_free(source);
    return members;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    Read r{st.name, st.comp_method, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    // libzip checks the member's CRC as its last byte is read.
    EXPECT_EQ(zip_fread(f, r.bytes.data(), r.bytes.size()), static_cast<zip_int64_t>(st.size))
        << r.name << ": " << zip_strerror(zip);
    zip_fclose(f);
    members.push_back(std::move(r));
  }
  zip_close(zip);
  return members;
}

std::string Write(const std::vector<Member>& members) {
  Output out;
  ZipPackage zip(out);
  for (const Member& m : members) {
    if (m.kind == Member::kStored) zip.AddStored(m.name, m.bytes);
    if (m.kind == Member::kWhole) zip.Add(m.name, m.bytes);
    if (m.kind != Member::kStreamed) continue;
    zip.Begin(m.name);
    for (size_t at = 0; at < m.bytes.size(); at += m.piece) {
      zip.Stream().Put(std::string_view(m.bytes).substr(at, m.piece));
    }
    zip.End();
  }
  EXPECT_EQ(zip.Finish(), "");
  EXPECT_FALSE(out.Failed());
  return out.Take();
}

std::string Markup(size_t size) {
  std::string s;
  for (unsigned i = 0; s.size() < size; ++i) s += "<w:t>" + std::to_string(i * 7919u) + "</w:t>";
  s.resize(size);
  return s;
}

TEST(ZipPackage, MembersComeBackWhole) {
  const std::vector<Member> members = {
      {"mimetype", "application/vnd.oasis.opendocument.text", Member::kStored},
      {"[Content_Types].xml", Markup(900), Member::kWhole},
      {"empty.xml", "", Member::kStreamed, 1},
      {"content.xml", Markup(3 << 20), Member::kStreamed, 1},
      {"one-piece.xml", Markup(1000), Member::kStreamed, 1 << 20},
      {"uneven.xml", Markup(5 << 20), Member::kStreamed, 65537},
      {"büro/ünicode.xml", "x", Member::kWhole},
  };
  const std::string archive = Write(members);
  // The first member's bytes at a fixed offset, after its 30-byte header
  // and its name, as an OpenDocument reader looks for them.
  EXPECT_EQ(archive.substr(38, members[0].bytes.size()), members[0].bytes);
  const std::vector<Read> read = ReadBack(archive);
  ASSERT_EQ(read.size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(read[i].name, members[i].name);
    EXPECT_EQ(read[i].method, members[i].kind == Member::kStored ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
    EXPECT_TRUE(read[i].bytes == members[i].bytes) << members[i].name;
  }
}

// A long member deflated beside the converting thread makes the package
// it makes on that thread, byte for byte, however its bytes came: deflate
// packs a stream differently as it is cut differently, so the pieces must
// be the ones the member's Output cuts on one thread, also after a piece
// larger than its buffer has grown it.
TEST(ZipPackage, DeflatedBesideAsOnOneThread) {
  // Words of a few thousand in no order, in runs' markup, as prose makes
  // it: deflate's blocks then end where its output's room runs out.
  std::vector<std::string> words;
  uint32_t x = 12345;
  const auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (uint32_t n = 2 + next() % 9; n > 0; --n) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  std::string text;
  while (text.size() < (size_t{8} << 20)) {
    text += "<w:r><w:t>";
    for (uint32_t n = 1 + next() % 12; n > 0; --n) text += words[next() % words.size()] + " ";
    text += "</w:t></w:r>";
  }
  // Each case: the sizes of the pieces put, the last repeated to the end.
  const std::vector<std::vector<size_t>> cases = {
      {4096},
      {1000, 300 << 10, 777},
      {5000, 200 << 10, 100, 700 << 10, 3000},
  };
  for (const std::vector<size_t>& sizes : cases) {
    std::string made[2];
    for (const ZipPackage::Deflating where :
         {ZipPackage::Deflating::kBeside, ZipPackage::Deflating::kHere}) {
      // A file, as a converted document's package goes: deflate is given
      // the room its buffer has left, and packs differently in other room.
      FILE* file = tmpfile();
      ASSERT_NE(file, nullptr);
      Output out(fileno(file));
      ZipPackage zip(out, where);
      zip.Add("mimetype", "application/vnd.oasis.opendocument.text");
      zip.Begin("content.xml");
      size_t at = 0;
      for (size_t i = 0; at < text.size(); ++i) {
        const size_t n = sizes[std::min(i, sizes.size() - 1)];
        zip.Stream().Put(std::string_view(text).substr(at, n));
        at += n;
      }
      zip.End();
      ASSERT_EQ(zip.Finish(), "");
      ASSERT_TRUE(out.Flush());
      std::string& bytes = made[where == ZipPackage::Deflating::kHere];
      bytes.resize(static_cast<size_t>(ftell(file)));
      rewind(file);
      ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), file), bytes.size());
      fclose(file);
    }
    EXPECT_TRUE(made[0] == made[1]) << "pieces from " << sizes[0] << ", " << sizes.size();
    const std::vector<Read> read = ReadBack(made[0]);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[1].bytes == text);
  }
}

// Past 4 GiB a streamed member's sizes take the 64-bit fields; a run of
// zeros deflates to a few MB, so the package stays in memory.
TEST(ZipPackage, StreamedMemberPastFourGiB) {
  if (!ZIP_TEST_PAST_4GIB) GTEST_SKIP() << "4 GiB through zlib takes minutes under the emulator";
  const uint64_t size = (uint64_t{1} << 32) + 3;
  Output out;
  ZipPackage zip(out);
  zip.Add("before.xml", "<a/>");
  zip.Begin("word/document.xml");
  const std::string zeros(size_t{1} << 20, '\0');
  uint64_t put = 0;
  for (; put + zeros.size() <= size; put += zeros.size()) zip.Stream().Put(zeros);
  zip.Stream().Put(std::string_view(zeros).substr(0, size - put - 3));
  zip.Stream().Put("end");
  zip.End();
  zip.Add("after.xml", "<b/>");
  ASSERT_EQ(zip.Finish(), "");
  const std::string archive = out.Take();

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* z = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
  ASSERT_NE(z, nullptr) << zip_error_strerror(&error);
  zip_error_fini(&error);
  ASSERT_EQ(zip_get_num_entries(z, 0), 3);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(z, 1, 0, &st), 0);
  EXPECT_EQ(st.size, size);
  // Its checksum, as zlib reckons it over the same bytes (reading the
  // member back would take ten seconds of inflating zeros).
  uLong crc = crc32_z(0, nullptr, 0);
  for (uint64_t at = 0; at + zeros.size() <= size; at += zeros.size()) {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  }
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.data()), size - put - 3);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>("end"), 3);
  EXPECT_EQ(st.crc, crc);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  ASSERT_EQ(zip_stat_index(z, 2, 0, &st), 0);
  EXPECT_STREQ(st.name, "after.xml");
  zip_close(z);
}

// An output that takes so much and no more: the package stops there, and
// the failure is the output's to report. A long member is deflated on a
// thread of its own, but a caller's sink is still called on the caller's
// thread (a library's caller expects that), and a file that fails while
// pieces are under way stops the package the same.
TEST(ZipPackage, FailedOutputIsTheOutputs) {
  struct Case {
    size_t cap;    // what the sink takes; 0: a file on a full disk
    size_t piece;  // the streamed member's bytes go in pieces of this size
    bool fails;
  };
  const std::string body = Markup(4 << 20);
  // The package is about 0.95 MB: a cap of half a MB stops it with
  // several pieces under way.
  for (const Case c :
       {Case{10, body.size(), true}, Case{200, body.size(), true}, Case{1 << 18, body.size(), true},
        Case{200, 4096, true}, Case{1 << 19, 4096, true}, Case{size_t{1} << 40, 4096, false},
        Case{0, body.size(), true}, Case{0, 4096, true}}) {
    struct Sink {
      size_t cap, taken = 0;
      std::thread::id caller = std::this_thread::get_id();
      bool elsewhere = false;
    } sink{c.cap};
    const int full = c.cap == 0 ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    Output out = c.cap == 0 ? Output(full)
                            : Output(
                                  [](void* context, const char*, size_t size) {
                                    Sink& s = *static_cast<Sink*>(context);
                                    s.elsewhere |= std::this_thread::get_id() != s.caller;
                                    s.taken += size;
                                    return s.taken <= s.cap;
                                  },
                                  &sink);
    ZipPackage zip(out);
    zip.Add("a.xml", Markup(5000));
    zip.Begin("b.xml");
    for (size_t at = 0; at < body.size(); at += c.piece) {
      zip.Stream().Put(std::string_view(body).substr(at, c.piece));
    }
    zip.End();
    zip.Add("c.xml", "<c/>");
    const std::string trace = std::to_string(c.cap) + " in pieces of " + std::to_string(c.piece);
    EXPECT_EQ(zip.Finish(), "") << trace;
    EXPECT_EQ(zip.Problem(), "") << trace;
    EXPECT_NE(out.Flush(), c.fails) << trace << ", " << sink.taken << " bytes";
    if (c.cap == 0) {
      EXPECT_EQ(out.Error(), ENOSPC) << trace;
    }
    EXPECT_FALSE(sink.elsewhere) << trace;
    if (full >= 0) close(full);
  }
}

// A conversion that stops early (the filter aborting, a signal's way out)
// leaves its package with a long member open, pieces of it still being
// deflated: it ends without waiting on anything and leaves nothing behind.
TEST(ZipPackage, AbandonedWithAMemberUnderWay) {
  for (size_t size : {size_t{0}, size_t{100}, size_t{300} << 10, size_t{3} << 20}) {
    Output out;
    {
      ZipPackage zip(out);
      zip.Begin("content.xml");
      const std::string body = Markup(size);
      for (size_t at = 0; at < body.size(); at += 1000) {
        zip.Stream().Put(std::string_view(body).substr(at, 1000));
      }
    }
    EXPECT_FALSE(out.Failed()) << size;
  }
}

}  // namespace
