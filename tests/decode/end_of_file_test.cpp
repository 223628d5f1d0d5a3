// A file that ends anywhere: the last call is always the abort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

// Every kind of byte code, in blocks 1, 2 and 3.
Bytes SmallDocument() {
  return DocBuilder()
      .Opening(FormatLine('2', {4, 9}))
      .Text("Ab").Tab().Toggle2().Text("c").Toggle2().Literal(0x11).Font(2).Para()
      .HangTab().Prop12().Text("d").HangPara().Run(0x00, 3).Run(0xFA, 2).Text("e").NextStop()
      .Special().HangParaSpecial()
      .InTextFormat(FormatLine('W', {6})).Text("f").Para()
      .EndBlock()
      .Text("in region").Para()
      .EndBlock()
      .Toggle8().Text("g").Toggle16().Para()
      .EndText()
      .Data();
}

TEST(EndOfFile, AtEveryByteTheLastCallIsTheAbort) {
  const Bytes whole = SmallDocument();
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "file cut to " << n << " bytes");
    for (bool stops : {false, true}) {
      Session s(Bytes(whole.begin(), whole.begin() + n));
      s.Open();
      if (stops) s.rec.StopAtEveryBreak();
      Recorder::Outcome out;
      for (int call = 0; call < 50 && !out.aborted; ++call) out = s.Read();
      ASSERT_TRUE(out.aborted);
      ASSERT_FALSE(s.rec.Calls().empty());
      EXPECT_EQ(s.rec.Lines().back(), "Abort 9");
      EXPECT_EQ(s.rec.Count(VW_SO_ABORT), 1u);
      for (const Call& c : s.rec.Calls()) {
        ASSERT_FALSE(c.id == VW_SO_BREAK && c.args[0] == 2) << "the text cannot end";
      }
    }
  }
  // The whole file ends properly.
  Session s(whole);
  ASSERT_EQ(s.Open(), 0);
  EXPECT_FALSE(s.ReadAll().aborted);
}

TEST(EndOfFile, AbortThatReturnsTakesNoMoreBytes) {
  Session s(DocBuilder().Text("abc").Data());
  ASSERT_EQ(s.Open(), 0);
  s.rec.SetAbortMode(Recorder::AbortMode::kReturn);
  s.file.ClearLog();
  const auto out = s.Read();
  EXPECT_EQ(out.result, 9);
  const int readsBefore = s.file.Calls(MemoryFile::kRead);
  EXPECT_EQ(s.Read().result, 9);
  // The second call asks the host once more (the file might have grown),
  // and aborts again without looping on the dry reader.
  EXPECT_EQ(s.file.Calls(MemoryFile::kRead), readsBefore + 1);
  EXPECT_EQ(s.rec.Count(VW_SO_ABORT), 2u);
}

TEST(EndOfFile, FailingReadCountsAsTheEnd) {
  // The text lies past the first buffer, so reading it needs a refill; the
  // take that fails and the one after it both meet a failing host.
  Session s(DocBuilder().Run(0x00, 2000).Text("abc").Para().EndText().Data());
  ASSERT_EQ(s.Open(), 0);
  s.file.FailAt(MemoryFile::kRead, 1, 2);
  const auto out = s.Read();
  EXPECT_TRUE(out.aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Lines()), ::testing::ElementsAre("Abort 9"));
  // The host recovers: the same place is asked for again.
  s.rec.Clear();
  EXPECT_FALSE(s.ReadAll().aborted);
  EXPECT_THAT(AfterPrologue(s.rec.Compact()),
              ::testing::ElementsAre("Text \"abc\"", "Break 1 0", "Break 2 0"));
}

}  // namespace
}  // namespace vwtest
