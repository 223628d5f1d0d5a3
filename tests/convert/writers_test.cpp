// The writers of writers/ on their own: the layout's line start against
// the buffer's end (a heap overflow once), file names in the pages, and
// markup taken back from a spill.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "host/convert/codepage.h"
#include "host/convert/names.h"
#include "host/convert/output.h"
#include "host/convert/spill.h"
#include "host/convert/writers/html_writer.h"
#include "host/convert/writers/json_writer.h"
#include "host/convert/writers/text_writer.h"

namespace {

using vwconvert::Codepage;
using vwconvert::Output;

vwengine::SaveRecord PlaceWithIndent(uint16_t indent) {
  vwengine::SaveRecord place;
  memcpy(place.bytes.data() + offsetof(VwDocState, indent), &indent, sizeof indent);
  return place;
}

// A first line that fills the buffer up to `room` bytes before its end,
// then a hanging break, so that the next line's indent and first
// character meet the buffer's end; for every room around the indent, with
// the buffer written through and kept alike.
TEST(LayoutWriter, LineStartAtEveryPlaceAroundTheBufferEnd) {
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(devnull, 0);
  for (bool keep : {false, true}) {
    for (uint16_t indent : {1, 2, 3, 4, 5, 8, 255}) {
      for (size_t room = 0; room <= indent + 8u; ++room) {
        Output out = keep ? Output() : Output(devnull);
        const size_t first = Output::kBlockBytes - indent - room - 1;  // and its newline
        {
          vwconvert::TextWriter<true> writer(*Codepage::Find("CP437"), out);
          for (size_t i = 0; i < first; ++i) writer.Char('a');
          writer.Property(VW_PROP_INDENT, indent * VW_TWIPS_PER_COLUMN, 0, 0);
          writer.Break(VW_BREAK_PARAGRAPH, 0);
          ASSERT_TRUE(writer.WantsPlace());
          writer.Place(PlaceWithIndent(indent));
          for (int i = 0; i < 8; ++i) writer.Char(0x82);  // é: two bytes of UTF-8
          writer.Break(VW_BREAK_PARAGRAPH, 0);
        }
        if (keep) {
          const std::string text = out.Take();
          ASSERT_EQ(text.size(), first + 1 + indent + 8 * 2 + 1) << indent << " " << room;
          EXPECT_EQ(text.substr(first + 1, indent), std::string(indent, ' '));
          EXPECT_EQ(text.substr(first + 1 + indent, 2), "\xC3\xA9");
        } else {
          EXPECT_TRUE(out.Flush());
        }
      }
    }
  }
  close(devnull);
}

TEST(LayoutWriter, IndentStopsAtTheRuler) {
  Output out;
  {
    vwconvert::TextWriter<true> writer(*Codepage::Find("CP437"), out);
    writer.Place(PlaceWithIndent(60000));
    writer.Char('x');
    writer.Break(VW_BREAK_PARAGRAPH, 0);
  }
  EXPECT_EQ(out.Take(), std::string(vwconvert::kRulerCells, ' ') + "x\n");
}

TEST(Names, PrintableAndValidUtf8) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"plain.ow", "plain.ow"},
      {"caf\xC3\xA9.ow", "caf\xC3\xA9.ow"},
      {"esc\x1B[31m.ow", "esc\xE2\x90\x9B[31m.ow"},                // ␛
      {"new\nline", "new\xE2\x90\x8Aline"},                        // ␊
      {"del\x7F", "del\xE2\x90\xA1"},                              // ␡
      {"latin1 \xE9t\xE9", "latin1 \xEF\xBF\xBDt\xEF\xBF\xBD"},    // lone bytes
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},  // not a '/'
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"c1 \xC2\x85", "c1 \xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(vwconvert::PrintableName(c.name), c.expected) << c.name;
}

// A name goes into the page's title and the JSON's "file" made printable.
TEST(Names, InTheTitleAndTheFileMember) {
  const std::string name = "a\x1B\xFF<b>";
  Output html, json;
  {
    vwconvert::HtmlWriter writer(*Codepage::Find("CP437"), {name, "CP437"}, html);
    writer.Finish(std::nullopt);
  }
  {
    vwconvert::JsonWriter writer(*Codepage::Find("CP437"), {name, "CP437"}, json);
    writer.Finish(std::nullopt);
  }
  EXPECT_NE(html.Take().find("<title>a\xE2\x90\x9B\xEF\xBF\xBD&lt;b&gt;</title>"),
            std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(json.Take())["file"], "a\xE2\x90\x9B\xEF\xBF\xBD<b>");
}

// Markup written into a spill is taken back only while it is in memory,
// wherever the memory's start now lies in the whole; once filed, it stays.
// What follows it moves down whether it is a few bytes or many, and at
// the memory's very end.
TEST(Spill, ErasesHeldBytesOnlyWhileInMemory) {
  using vwconvert::Spill;
  const struct {
    size_t before;  // bytes put ahead of the markup
    bool filed;     // the memory filed after it
    std::string text = "text";
  } cases[] = {
      {0, false},
      {100, false},
      {Spill::kMemoryBytes - 4, false},  // the markup's put files what is ahead of it
      {100, true},
      {100, false, "a longer text than a small move takes"},
      {Spill::kMemoryBytes - 20, false},  // the markup ends 8 bytes before the memory's end
  };
  for (const auto& c : cases) {
    Spill spill;
    spill.Put(std::string(c.before, 'a'));
    const uint64_t at = spill.Size();
    spill.Put("<t keep>" + c.text);
    if (c.filed) spill.Overflow();
    EXPECT_EQ(spill.EraseHeld(at + 2, 5), !c.filed) << c.before;
    const std::string tail = (c.filed ? "<t keep>" : "<t>") + c.text + "!";
    EXPECT_EQ(spill.Size(), c.before + tail.size() - 1);
    spill.Put("!");
    Output out;
    ASSERT_TRUE(spill.MoveTo(out));
    const std::string got = out.Take();
    EXPECT_EQ(got.find_first_not_of('a'), c.before);
    EXPECT_EQ(got.substr(std::min(c.before, got.size())), tail) << c.before;
  }
}

}  // namespace
