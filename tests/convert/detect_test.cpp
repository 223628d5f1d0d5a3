// Which files owconv takes for documents: every document we can make (the
// test builder's pieces, the benchmark's mixes, the fuzzer's seeds, the
// large shapes, the examples and every cut of them) is taken, and files of
// other kinds from this machine (programs, compressed files, archives,
// pictures, PDF, plain text, random bytes) are refused. Set
// OWCONV_DETECT_SURVEY=N to look at up to N foreign files of each kind and
// print the rates (docs/performance.md quotes such a run).
#include <glob.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/documents.h"
#include "fuzz/protocol_host.h"
#include "fuzz/seeds.h"
#include "host/convert/convert.h"
#include "host/convert/detect.h"
#include "testkit/big_document.h"
#include "testkit/doc_builder.h"

namespace {

using vwtest::Bytes;

vwconvert::Sample SampleOf(const Bytes& bytes) {
  auto source = vwengine::Source::FromBytes(bytes);
  return vwconvert::TakeSample(*source);
}

std::string Describe(const vwconvert::Sample& s) {
  return std::to_string(s.meaningless) + " of " + std::to_string(s.bytes) + " without meaning, " +
         std::to_string(s.runs) + " in runs, " + std::to_string(s.text) + " text, opening line " +
         (s.openingLine ? "ends" : "does not end") + " in block 0";
}

Bytes ReadFile(const std::string& path, size_t most = size_t{1} << 20) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(most);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(most));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::vector<std::string> Glob(const std::vector<std::string>& patterns, size_t most) {
  std::vector<std::string> paths;
  for (const std::string& p : patterns) {
    glob_t g{};
    if (glob(p.c_str(), 0, nullptr, &g) == 0) {
      for (size_t i = 0; i < g.gl_pathc && paths.size() < most; ++i) paths.push_back(g.gl_pathv[i]);
    }
    globfree(&g);
  }
  return paths;
}

struct Named {
  std::string name;
  Bytes bytes;
};

std::vector<Named> OurDocuments() {
  std::vector<Named> docs;
  for (vwbench::Mix mix : vwbench::kAllMixes) {
    docs.push_back({std::string("bench ") + vwbench::MixName(mix),
                    vwbench::MakeDocument(mix, 64 * 1024).bytes});
  }
  for (const vwfuzz::Seed& seed : vwfuzz::MakeSeeds()) {
    if (seed.bytes.size() <= vwfuzz::kHeaderSize) continue;  // a header alone
    docs.push_back(
        {"seed " + seed.name, Bytes(seed.bytes.begin() + vwfuzz::kHeaderSize, seed.bytes.end())});
  }
  for (const owtest::BigKind& kind : owtest::BigKinds()) {
    Bytes bytes;
    owtest::WriteBigDocument(kind, 128 * 1024, [&](const uint8_t* p, size_t n) {
      bytes.insert(bytes.end(), p, p + n);
      return true;
    });
    docs.push_back({std::string("shape ") + kind.name, std::move(bytes)});
  }
  // The builder's pieces, each alone after the opening line.
  using vwtest::DocBuilder;
  using vwtest::FormatLine;
  docs.push_back({"builder: empty text", DocBuilder().Opening(FormatLine('1')).EndText().Data()});
  docs.push_back(
      {"builder: runs of zeros",
       DocBuilder().Opening(FormatLine('1', {5})).Run(0, 4000).Text("x").Para().EndText().Data()});
  docs.push_back(
      {"builder: literals",
       DocBuilder().Opening(FormatLine('1')).Literal(0xE9).Literal(0x82).Para().EndText().Data()});
  docs.push_back({"builder: region", DocBuilder()
                                         .Opening(FormatLine('2', {5, 10}))
                                         .Text("a")
                                         .Para()
                                         .EndBlock()
                                         .Text("note")
                                         .Para()
                                         .EndBlock()
                                         .Text("tail")
                                         .Para()
                                         .EndText()
                                         .Data()});
  docs.push_back(
      {"builder: 251 stops",
       DocBuilder().Opening(Bytes(251, vwtest::code::kTab)).Text("x").Para().EndText().Data()});
  for (const char* example : {"letter", "styles", "region", "long", "damaged"}) {
    const Bytes whole = ReadFile(std::string(VUDIR_SOURCE_DIR "/examples/") + example + ".ow");
    // A document cut anywhere in its text is still one, the cut kept to a
    // few hundred places per example. (Cut before the text, it has none
    // to convert, and is refused.)
    const size_t step = whole.size() / 300 + 1;
    for (size_t n = 513; n <= whole.size(); n += step) {
      docs.push_back({std::string(example) + " cut at " + std::to_string(n),
                      Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n))});
    }
    docs.push_back({example, whole});
  }
  return docs;
}

TEST(Detection, TakesEveryDocumentWeMake) {
  size_t taken = 0;
  const std::vector<Named> docs = OurDocuments();
  for (const Named& d : docs) {
    const vwconvert::Sample s = SampleOf(d.bytes);
    EXPECT_TRUE(vwconvert::LooksLikeDocument(s)) << d.name << ": " << Describe(s);
    taken += vwconvert::LooksLikeDocument(s);
  }
  printf("documents taken: %zu of %zu\n", taken, docs.size());
}

// The counts detection judges by, on text built byte by byte: what moves
// the scan on (an operand, a block's end) is counted once and what it
// passes over never, and the sample stops at its size even where a byte
// that moves it on stands at the edge.
TEST(Detection, CountsTheSampleByteByByte) {
  // Block 0's opening line: six bytes looked at, five of them text.
  Bytes block0 = {0xB3, '-', '-', '-', '-', '-', 0x11};
  block0.resize(512);
  const size_t most = vwconvert::Sample::kSampleBytes;
  auto text = [](size_t n) { return Bytes(n, 'a'); };
  auto join = [](std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  Bytes jumped = {'a', 'b', 0xDE};
  jumped.resize(512, 0x02);  // after the block's end: never looked at
  struct Case {
    const char* what;
    Bytes body;  // after block 0
    size_t bytes, text, runs, meaningless;
  } cases[] = {
      {"each kind once",
       {'a', 'b', 0x10, 0x11, 0x00, 0x00, 0xFA, 0x02, 0x01, 0x02, 0x03},
       10,
       2,
       3,
       2},
      {"a block's end jumps to the next", join({jumped, {'c', 'd'}}), 5, 4, 0, 0},
      {"longer than the sample", text(most + 5000), most, most, 0, 0},
      {"an operand's byte at the sample's edge", join({text(most - 1), {0x01, 0x02, 0x02}}), most,
       most - 1, 0, 0},
      {"meaningless bytes across the whole sample", join({text(10), Bytes(most, 0x02)}), most, 10,
       0, most - 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vwconvert::Sample s = SampleOf(join({block0, c.body}));
    EXPECT_TRUE(s.openingLine);
    EXPECT_TRUE(s.anyText);
    EXPECT_EQ(s.bytes, 6 + c.bytes);
    EXPECT_EQ(s.text, 5 + c.text);
    EXPECT_EQ(s.runs, c.runs);
    EXPECT_EQ(s.meaningless, c.meaningless);
  }
}

struct ForeignKind {
  const char* name;
  std::vector<std::string> patterns;
};

std::vector<Named> Random(size_t n) {
  std::vector<Named> files;
  std::mt19937_64 rnd(0x5EED);
  for (size_t i = 0; i < n; ++i) {
    Bytes bytes(512 + i * 97 % 65536);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rnd());
    files.push_back({"random " + std::to_string(i), std::move(bytes)});
  }
  return files;
}

TEST(Detection, RefusesFilesOfOtherKinds) {
  const char* survey = getenv("OWCONV_DETECT_SURVEY");
  const size_t most = survey != nullptr ? strtoul(survey, nullptr, 10) : 20;
  const ForeignKind kinds[] = {
      {"ELF",
       {"/usr/bin/*", "/usr/lib/x86_64-linux-gnu/*.so*", "/usr/lib/aarch64-linux-gnu/*.so*"}},
      {"gzip", {"/usr/share/doc/*/changelog.Debian.gz", "/usr/share/man/man1/*.gz"}},
      {"ZIP",
       {"/usr/share/java/*.jar", "/usr/share/python-wheels/*.whl", "/usr/lib/jvm/*/lib/*.zip"}},
      {"PNG",
       {"/usr/share/icons/*/*/*/*.png", "/usr/share/doc/*/*.png", "/usr/share/doc/*/*/*.png",
        "/usr/share/pixmaps/*.png"}},
      {"PDF", {"/usr/share/doc/*/*.pdf", "/usr/share/doc/*/*/*.pdf"}},
      {"text",
       {"/usr/share/common-licenses/*", "/usr/share/doc/*/copyright", "/etc/*.conf",
        VUDIR_SOURCE_DIR "/*.md", VUDIR_SOURCE_DIR "/decode/*.cpp"}},
  };
  auto check = [](const std::string& kind, const std::vector<Named>& files) {
    size_t refused = 0;
    for (const Named& f : files) {
      const vwconvert::Sample s = SampleOf(f.bytes);
      const bool taken = vwconvert::LooksLikeDocument(s);
      EXPECT_FALSE(taken) << kind << ": " << f.name << ": " << Describe(s);
      refused += !taken;
    }
    printf("%-6s refused %zu of %zu\n", kind.c_str(), refused, files.size());
  };
  for (const ForeignKind& k : kinds) {
    std::vector<Named> files;
    for (const std::string& path : Glob(k.patterns, most)) {
      Bytes bytes = ReadFile(path);
      if (!bytes.empty()) files.push_back({path, std::move(bytes)});
    }
    check(k.name, files);
  }
  check("random", Random(most));
}

// Converted anyway, what is not a document still ends: random bytes
// (where the filter finds the text's end) and zeros (a run it skips to the
// end of the file).
TEST(Detection, ForceConvertsAnyway) {
  const vwengine::Filter* filter = [] {
    std::string error;
    return vwengine::Filter::Load(VUDIR_FILTER_PATH, &error).release();
  }();
  ASSERT_NE(filter, nullptr);
  for (const Named& f : Random(3)) {
    auto source = vwengine::Source::FromBytes(f.bytes);
    vwconvert::ConversionRequest settings;
    settings.codepage = vwconvert::Codepage::Find("CP437");
    vwconvert::Output out;
    const vwconvert::ConversionResult refused =
        vwconvert::ConvertSource(*filter, settings, "r", *source, out);
    EXPECT_EQ(refused.message, "is not an OfficeWriter document");
    EXPECT_FALSE(refused.kept);
    EXPECT_TRUE(out.Take().empty());
    settings.force = true;
    const vwconvert::ConversionResult forced =
        vwconvert::ConvertSource(*filter, settings, "r", *source, out);
    EXPECT_NE(forced.message, "is not an OfficeWriter document");
  }
  delete filter;
}

}  // namespace
