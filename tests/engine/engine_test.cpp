// The host engine against the built filter: what it accepts as a filter,
// that every document path releases what the filter allocated, that the
// buffer option reaches the filter, and that a recorded place resumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "host/engine/session.h"
#include "host/services/services.h"
#include "testkit/doc_builder.h"

namespace {

using vwengine::Filter;
using vwengine::Outcome;
using vwengine::SaveRecord;
using vwengine::Source;
using vwtest::DocBuilder;
using vwtest::FormatLine;

const Filter& TheFilter() {
  static const std::unique_ptr<Filter> filter = [] {
    std::string error;
    auto f = Filter::Load(VUDIR_FILTER_PATH, &error);
    if (!f) ADD_FAILURE() << error;
    return f;
  }();
  return *filter;
}

// Keeps the characters and the places, the two things a resumed decode
// must reproduce.
class Collector final : public vwengine::Sink {
 public:
  void Char(uint32_t byte) override { text += static_cast<char>(byte); }
  void Break(uint32_t kind, uint32_t) override { text += kind == 1 ? "|" : "$"; }
  void Place(const SaveRecord& record) override {
    places.push_back(record);
    marks.push_back(text.size());
  }
  std::string text;
  std::vector<SaveRecord> places;
  std::vector<size_t> marks;  // length of text at each place
};

struct Decoded {
  Outcome outcome;
  Collector sink;
};

Decoded Decode(const vwtest::Bytes& bytes, const vwengine::DriveOptions& options = {}) {
  auto source = Source::FromBytes(bytes);
  Decoded d;
  d.outcome = vwengine::Convert(TheFilter(), *source, d.sink, options);
  return d;
}

vwtest::Bytes Memo() {
  return DocBuilder()
      .Opening(FormatLine('1', {6}))
      .Text("one")
      .Tab()
      .Text("two")
      .Para()
      .Text("1.")
      .HangTab()
      .Text("hangs")
      .HangPara()
      .Text("on")
      .Para()
      .EndBlock()
      .Text("in")
      .Para()
      .Text("region")
      .Para()
      .EndBlock()
      .Text("after")
      .Para()
      .EndText()
      .Data();
}

TEST(FilterLoad, AcceptsTheBuiltFilter) {
  const vwengine::FilterIdentity& id = TheFilter().Identity();
  EXPECT_EQ(id.id, 1051);
  EXPECT_EQ(id.format, "OfficeWriter");
  EXPECT_EQ(id.saveSize, 20);
  EXPECT_EQ(id.stateSize, 280);
  EXPECT_EQ(id.buildDate.size(), 11u);
  EXPECT_EQ(id.buildTime.size(), 8u);
}

TEST(FilterLoad, RefusesWhatIsNotTheFilter) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/nonexistent/vudir_ev.so", "cannot load the filter"},
      {VWMEM_PATH, "no VwGetRtns"},
      {FAKE_WRONG_ID_PATH, "is filter 1234, not the OfficeWriter filter"},
      {FAKE_WRONG_SAVE_PATH, "save record of 24 bytes"},
      {FAKE_WRONG_FORMAT_PATH, "reads \"WordStar\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Filter::Load(c.path, &error), nullptr) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.path << ": " << error;
  }
}

// Every prefix of a document: the whole text is the only one that ends
// properly; every other ends early, having delivered a prefix of the full
// text, and leaves no host memory behind (the abort path included).
TEST(Lifecycle, EveryCutOfTheFileReleasesEverything) {
  const vwtest::Bytes full = Memo();
  const size_t openingLine = FormatLine('1', {6}).size();
  const Decoded whole = Decode(full);
  ASSERT_EQ(whole.outcome.end, Outcome::End::kProperly) << whole.outcome.message;
  ASSERT_EQ(SYSNativeLiveBlocks(), 0u);
  for (size_t n = 1; n < full.size(); ++n) {
    const vwtest::Bytes cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
    const Decoded d = Decode(cut);
    ASSERT_EQ(d.outcome.end, Outcome::End::kEarly) << n;
    // Inside the opening line the file's end is the place; after it the
    // filter's reader says where it wanted the next byte: at least the end
    // of the file, or further on when a block end had it jump.
    if (n < openingLine) {
      EXPECT_EQ(d.outcome.offset, n);
    } else {
      EXPECT_GE(d.outcome.offset, std::max<size_t>(n, 512)) << n;
      EXPECT_LE(d.outcome.offset, full.size()) << n;
    }
    EXPECT_EQ(whole.sink.text.compare(0, d.sink.text.size(), d.sink.text), 0) << n;
    EXPECT_EQ(SYSNativeLiveBlocks(), 0u) << n;
  }
}

// Resuming at each recorded place gives the rest of the document exactly,
// places included.
TEST(Resume, EveryPlaceGivesTheTail) {
  const vwtest::Bytes doc = Memo();
  const Decoded whole = Decode(doc);
  ASSERT_GE(whole.sink.places.size(), 5u);
  for (size_t i = 0; i < whole.sink.places.size(); ++i) {
    vwengine::DriveOptions options;
    options.from = whole.sink.places[i];
    const Decoded tail = Decode(doc, options);
    EXPECT_EQ(tail.outcome.end, Outcome::End::kProperly);
    EXPECT_EQ(tail.sink.text, whole.sink.text.substr(whole.sink.marks[i])) << i;
    EXPECT_TRUE(std::equal(tail.sink.places.begin(), tail.sink.places.end(),
                           whole.sink.places.begin() + static_cast<ptrdiff_t>(i)))
        << i;
  }
  EXPECT_EQ(SYSNativeLiveBlocks(), 0u);
}

// No place is recorded inside the marked region, where the filter does not
// stop, and the record after a hanging line carries its indent.
TEST(Resume, PlacesFollowTheDocument) {
  const Decoded d = Decode(Memo());
  std::vector<uint32_t> offsets;
  for (const SaveRecord& p : d.sink.places) {
    EXPECT_FALSE(p.InRegion());
    offsets.push_back(p.Offset());
  }
  EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
  EXPECT_EQ(offsets.front(), 512u);
  // After "1." + hanging tab (column 7) + "hangs" and the hanging break.
  EXPECT_EQ(d.sink.places[2].Indent(), 7u);
  EXPECT_EQ(d.sink.places[3].Indent(), 0u);
}

// Letting the filter run on changes nothing but where the places are: the
// text is the same, and a place comes only at the start and after a break
// at which the sink asked for one.
class Asker final : public vwengine::Sink {
 public:
  explicit Asker(size_t askAt) : askAt_(askAt) {}
  void Char(uint32_t byte) override { text += static_cast<char>(byte); }
  void Break(uint32_t kind, uint32_t) override {
    text += kind == 1 ? "|" : "$";
    ++breaks_;
  }
  void Place(const SaveRecord& record) override { places.push_back(record); }
  bool WantsPlace() override { return breaks_ == askAt_; }
  std::string text;
  std::vector<SaveRecord> places;

 private:
  size_t askAt_, breaks_ = 0;
};

TEST(StopPolicy, PlacesOnlyWhereTheSinkAsks) {
  const Decoded every = Decode(Memo());
  vwengine::DriveOptions options;
  options.stops = vwengine::DriveOptions::Stops::kWhenAsked;
  for (size_t askAt : {0u, 1u, 2u}) {
    auto source = Source::FromBytes(Memo());
    Asker sink(askAt);
    EXPECT_EQ(vwengine::Convert(TheFilter(), *source, sink, options).end, Outcome::End::kProperly);
    EXPECT_EQ(sink.text, every.sink.text) << askAt;
    ASSERT_EQ(sink.places.size(), askAt == 0 ? 1u : 2u) << askAt;
    EXPECT_EQ(sink.places.front(), every.sink.places.front());
    // The break asked at is the one before the place of that number.
    if (askAt != 0) {
      EXPECT_EQ(sink.places.back(), every.sink.places[askAt]) << askAt;
    }
  }
  EXPECT_EQ(SYSNativeLiveBlocks(), 0u);
}

// A renderer that runs out of memory inside the filter: the exception
// comes out of the engine, never through the filter's frames, with the
// filter's instance released, and the next document decodes as if nothing
// had happened. Each of the Memo's output calls is tried in turn, also
// with its characters taken in runs.
template <bool kRuns>
class Exhausted final : public vwengine::Sink {
 public:
  static constexpr bool kTakesRuns = kRuns;
  explicit Exhausted(size_t calls) : left_(calls) {}
  void Char(uint32_t) override { Spend(); }
  void Chars(const uint8_t*, size_t) override { Spend(); }
  void Break(uint32_t, uint32_t) override { Spend(); }
  void Abort(uint32_t) override { Spend(); }
  bool WantsPlace() override {
    Spend();
    return false;
  }
  bool spent = false;

 private:
  void Spend() {
    if (left_-- == 0) {
      spent = true;
      throw std::bad_alloc();
    }
  }
  size_t left_;
};

template <bool kRuns>
void ThrowAtEachCall() {
  const Decoded whole = Decode(Memo());
  for (const bool stepped : {false, true}) {
    for (size_t at = 0;; ++at) {
      auto source = Source::FromBytes(Memo());
      Exhausted<kRuns> sink(at);
      vwengine::DriveOptions options;
      options.stops = vwengine::DriveOptions::Stops::kWhenAsked;
      bool thrown = false;
      try {
        if (stepped) {
          auto steps = vwengine::Steps(TheFilter(), *source, sink, options);
          while (!steps->Step()) {
          }
        } else {
          vwengine::Convert(TheFilter(), *source, sink, options);
        }
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      EXPECT_EQ(thrown, sink.spent) << at;
      EXPECT_EQ(SYSNativeLiveBlocks(), 0u) << at;
      EXPECT_EQ(Decode(Memo()).sink.text, whole.sink.text) << at;
      if (!sink.spent) break;
    }
  }
}

TEST(SinkExceptions, ComeOutOfTheEngineWithTheFilterReleased) {
  ThrowAtEachCall<false>();
  ThrowAtEachCall<true>();
  // A stepped document that threw stays failed.
  auto source = Source::FromBytes(Memo());
  Exhausted<false> sink(3);
  auto steps = vwengine::Steps(TheFilter(), *source, sink);
  EXPECT_THROW(
      {
        while (!steps->Step()) {
        }
      },
      std::bad_alloc);
  const std::optional<Outcome> after = steps->Step();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->end, Outcome::End::kFailed);
}

// Every call a sink gets, in order, as text: a sink that takes its
// characters in runs must see what one taking them one by one sees, each
// character before the call or place that followed it.
template <bool kRuns>
class Trace final : public vwengine::Sink {
 public:
  static constexpr bool kTakesRuns = kRuns;
  void Char(uint32_t byte) override { text += static_cast<char>(byte); }
  void Chars(const uint8_t* bytes, size_t n) override {
    EXPECT_GT(n, 1u);  // a character alone comes through Char
    ++runs;
    text.append(reinterpret_cast<const char*>(bytes), n);
  }
  void SpecialChar(uint32_t kind) override { Note("special", kind); }
  void CharHeight(uint32_t halfPoints) override { Note("height", halfPoints); }
  void TabStop(const VwTabStop& stop) override { Note("stop", stop.position); }
  void Break(uint32_t kind, uint32_t) override { Note("break", kind); }
  void Section(uint32_t a, uint32_t, uint32_t) override { Note("section", a); }
  void Abort(uint32_t code) override { Note("abort", code); }
  void Font(uint32_t font) override { Note("font", font); }
  void Spacing(uint32_t, uint32_t twips, uint32_t, uint32_t) override { Note("spacing", twips); }
  void RegionBegin(uint32_t, uint32_t offset, uint64_t) override { Note("region", offset); }
  void RegionEnd(uint32_t, uint32_t) override { Note("/region", 0); }
  void Property(uint32_t code, uint32_t v1, uint32_t, uint32_t) override {
    Note("property", code * 1000 + v1);
  }
  void Place(const SaveRecord& record) override {
    Note("place", record.Offset());
    places.push_back(record);
  }
  std::string text;
  std::vector<SaveRecord> places;
  size_t runs = 0;

 private:
  void Note(const char* what, uint32_t value) {
    text += std::string("{") + what + " " + std::to_string(value) + "}";
  }
};

template <bool kRuns>
Trace<kRuns> TraceOf(const vwtest::Bytes& bytes, vwengine::DriveOptions options, bool stepped) {
  auto source = Source::FromBytes(bytes);
  Trace<kRuns> sink;
  Outcome outcome;
  if (stepped) {
    auto steps = vwengine::Steps(TheFilter(), *source, sink, options);
    std::optional<Outcome> end;
    while (!(end = steps->Step())) {
    }
    outcome = *end;
  } else {
    outcome = vwengine::Convert(TheFilter(), *source, sink, options);
  }
  sink.text += "{end " + std::to_string(static_cast<int>(outcome.end)) + " " +
               std::to_string(outcome.offset) + "}";
  return sink;
}

// Runs longer than the engine gathers at once, runs of one character
// between tabs and changes of style, a file cut anywhere (the characters
// before its end still arrive), and every place resumed from, driven
// whole and a chunk at a time, stopping at every break and where asked.
TEST(CharacterRuns, ArriveAsTheyCameBeforeEveryOtherCall) {
  const vwtest::Bytes prose = DocBuilder()
                                  .Text(std::string(700, 'a'))
                                  .Toggle2()
                                  .Text("bold words")
                                  .Toggle2()
                                  .Font(2)
                                  .Text(std::string(300, 'c'))
                                  .Para()
                                  .Text("x")
                                  .Special()
                                  .Text("yz")
                                  .HangPara()
                                  .Text(std::string(256, 'd'))
                                  .Para()
                                  .EndText()
                                  .Data();
  vwtest::Bytes cells;
  {
    DocBuilder b;
    b.Opening(FormatLine('1', {4, 8, 12}));
    for (int row = 0; row < 3; ++row) {
      b.Text("x").Tab().Toggle4().Text("y").Tab().Text("zz").Toggle4().Tab().Prop12().Para();
    }
    cells = b.EndBlock().Text("in").Para().EndBlock().EndText().Data();
  }
  std::vector<vwtest::Bytes> documents = {prose, cells, Memo()};
  for (const vwtest::Bytes& doc : {prose, cells}) {
    for (size_t n = 1; n < doc.size(); n += 7) documents.emplace_back(doc.begin(), doc.begin() + n);
  }
  for (size_t d = 0; d < documents.size(); ++d) {
    for (const auto stops :
         {vwengine::DriveOptions::Stops::kEveryBreak, vwengine::DriveOptions::Stops::kWhenAsked}) {
      for (const bool stepped : {false, true}) {
        vwengine::DriveOptions options;
        options.stops = stops;
        const Trace<false> each = TraceOf<false>(documents[d], options, stepped);
        const Trace<true> runs = TraceOf<true>(documents[d], options, stepped);
        EXPECT_EQ(runs.text, each.text) << d << " " << stepped;
        if (d == 0) {
          EXPECT_GE(runs.runs, 5u);
        }
        if (d >= 3 || stops != vwengine::DriveOptions::Stops::kEveryBreak) continue;
        for (const SaveRecord& from : each.places) {
          options.from = from;
          EXPECT_EQ(TraceOf<true>(documents[d], options, stepped).text,
                    TraceOf<false>(documents[d], options, stepped).text)
              << d << " from " << from.Offset();
        }
      }
    }
  }
  EXPECT_EQ(SYSNativeLiveBlocks(), 0u);
}

// Option 112, set by the host, sizes the filter's reads.
TEST(Options, BufferSizeReachesTheFilter) {
  static std::vector<uint32_t> wants;
  static decltype(HostIO::read) original;
  for (uint32_t kib : {1u, 4u}) {
    ASSERT_TRUE(vwengine::SetReadBufferKiB(kib));
    wants.clear();
    auto source = Source::FromBytes(DocBuilder().Text("x").Para().PadTo(9000).EndText().Data());
    original = source->Io()->read;
    source->Io()->read = [](HostIO* io, void* buf, uint32_t want, uint32_t* got) {
      wants.push_back(want);
      return original(io, buf, want, got);
    };
    Collector sink;
    EXPECT_EQ(vwengine::Convert(TheFilter(), *source, sink).end, Outcome::End::kProperly);
    ASSERT_FALSE(wants.empty());
    for (uint32_t w : wants) EXPECT_EQ(w, kib * 1024) << kib;
  }
  UTSetGlobalOption(VW_OPTION_BUFFER_KB, nullptr, 0);
}

TEST(SaveRecordText, HexRoundTripsAndRejectsOtherText) {
  SaveRecord r;
  for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(SaveRecord::FromHex(r.Hex()), r);
  EXPECT_EQ(r.Hex().substr(0, 6), "001122");
  EXPECT_EQ(SaveRecord::FromHex("00112233445566778899AABBCCDDEEFF00112233")->bytes[10], 0xAA);
  for (const char* bad : {"", "0011", "0g1122334455667788990011223344556677889900",
                          "00112233445566778899001122334455667788990"}) {
    EXPECT_FALSE(SaveRecord::FromHex(bad)) << bad;
  }
}

}  // namespace
