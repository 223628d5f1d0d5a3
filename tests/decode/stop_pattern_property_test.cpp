// Over many generated documents: whatever the host answers at paragraph
// breaks, and wherever it returns through a save record, it sees the same
// content in the same order with the same state in force as a host that
// read the document in one pass.
#include <gtest/gtest.h>

#include <random>

#include "tests/decode/decode_util.h"
#include "tests/decode/host_view.h"

namespace vwtest {
namespace {

using Random = std::mt19937;

int Pick(Random& r, int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); }

Bytes RandomFormatLine(Random& r) {
  static const uint8_t kCodes[] = {'2', '3', 'H', 'Q', 'W', 'x', '-'};
  std::vector<unsigned> stops;
  for (int n = Pick(r, 6), at = 0; n > 0; --n) stops.push_back(at += 1 + Pick(r, 12));
  return FormatLine(kCodes[Pick(r, 7)], stops);
}

// Text of a block, free of block ends: every byte code but 0xDE.
void RandomText(Random& r, DocBuilder& doc, int pieces) {
  static const uint8_t kNoMeaning[] = {0x02, 0x0A, 0x0D, 0x12, 0x80, 0xA0, 0xB4, 0xFF};
  for (int i = 0; i < pieces; ++i) {
    switch (Pick(r, 20)) {
      case 0: case 1: case 2: case 3: {
        std::string word;
        for (int n = 1 + Pick(r, 8); n > 0; --n) word += static_cast<char>(0x20 + Pick(r, 0x5F));
        doc.Text(word);
        break;
      }
      case 4: doc.Tab(); break;
      case 5: doc.HangTab(); break;
      case 6: doc.NextStop(); break;
      case 7: doc.Para(); break;
      case 8: doc.HangPara(); break;
      case 9: doc.HangParaSpecial(); break;
      case 10: doc.Prop12(); break;
      case 11: {
        static const uint8_t kToggles[] = {0x13, 0xFE, 0x18, 0x19};
        doc.Byte(kToggles[Pick(r, 4)]);
        break;
      }
      case 12: doc.Font(static_cast<uint8_t>(Pick(r, 6))); break;
      case 13: doc.Literal(static_cast<uint8_t>(Pick(r, 256))); break;
      case 14: doc.Special(); break;
      case 15: doc.Run(Pick(r, 2) ? 0x00 : 0xFA, 1 + Pick(r, 5)); break;
      case 16: doc.InTextFormat(RandomFormatLine(r)); break;
      case 17: doc.Byte(kNoMeaning[Pick(r, 8)]); break;
      default: doc.HangTab().Text("h").Byte(Pick(r, 2) ? 0x11 : 0x7F); break;
    }
  }
}

Bytes RandomDocument(Random& r) {
  DocBuilder doc;
  doc.Opening(RandomFormatLine(r));
  RandomText(r, doc, Pick(r, 40));
  doc.EndBlock();  // block 1 ends: the region follows
  RandomText(r, doc, Pick(r, 15));
  doc.EndBlock();
  RandomText(r, doc, Pick(r, 200));
  return doc.EndText().Data();
}

std::vector<std::string> OnePass(const Bytes& bytes) {
  Session s(bytes);
  EXPECT_EQ(s.Open(), 0);
  EXPECT_FALSE(s.ReadAll().aborted);
  HostView view;
  for (const Call& c : s.rec.Calls()) view.Take(c);
  return view.Content();
}

struct Record {
  uint8_t bytes[VW_SAVE_SIZE];
  size_t seen;  // how much of the content lay before it
};

// Decodes with random stop answers, recording every chunk end and now and
// then returning to an earlier record; each piece of content must be the
// one the single pass had at that point.
void CheckStopsAndReturns(const Bytes& bytes, const std::vector<std::string>& expected,
                          Random& r) {
  Session s(bytes);
  ASSERT_EQ(s.Open(), 0);
  const int stopOneIn = 1 + Pick(r, 4);
  s.rec.AnswerBreaks([&](uint32_t kind) -> int32_t {
    const int32_t high = static_cast<int32_t>(r() & 0xFFFF0000u);
    if (kind != 1 || Pick(r, stopOneIn) != 0) return high | (Pick(r, 2) ? 0 : 2);
    return high | 1;
  });
  HostView view;
  std::vector<Record> records;
  size_t at = 0;  // place in the expected content
  int returnsLeft = Pick(r, 5);
  for (int reads = 0; reads < 2000; ++reads) {
    const size_t from = s.rec.Calls().size();
    const auto out = s.Read();
    ASSERT_FALSE(out.aborted);
    ASSERT_EQ(out.result, 0);
    const size_t before = view.Content().size();
    for (size_t i = from; i < s.rec.Calls().size(); ++i) view.Take(s.rec.Calls()[i]);
    for (size_t i = before; i < view.Content().size(); ++i, ++at) {
      ASSERT_LT(at, expected.size()) << "more content than the single pass";
      ASSERT_EQ(view.Content()[i], expected[at]) << "content " << at;
    }
    if (at == expected.size()) {
      if (returnsLeft == 0 || records.empty()) return;
    }
    Record rec;
    s.filter.VwStreamTell(s.reader, s.proc);
    s.filter.VwGetData(rec.bytes, s.proc);
    rec.seen = at;
    if (at < expected.size()) records.push_back(rec);
    if (returnsLeft > 0 && !records.empty() && (at == expected.size() || Pick(r, 6) == 0)) {
      --returnsLeft;
      const Record& back = records[Pick(r, static_cast<int>(records.size()))];
      s.filter.VwSetData(back.bytes, s.proc);
      ASSERT_EQ(s.filter.VwStreamSeek(s.reader, s.proc), 0);
      at = back.seen;
    }
  }
  FAIL() << "the document did not end";
}

TEST(StopPatternProperty, SameContentAndStateAsOnePass) {
  Random r(20261222);
  for (int doc = 0; doc < 300; ++doc) {
    SCOPED_TRACE(testing::Message() << "document " << doc);
    const Bytes bytes = RandomDocument(r);
    const auto expected = OnePass(bytes);
    ASSERT_FALSE(expected.empty());
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      CheckStopsAndReturns(bytes, expected, r);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vwtest
