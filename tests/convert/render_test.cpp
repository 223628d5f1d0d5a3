// The converter's model and views: the encodings against the C library's
// iconv, the layout of tabs and indents, and the JSON and HTML that the
// examples turn into.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stddef.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bench/documents.h"
#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/convert/writers/text_writer.h"
#include "host/engine/source.h"

namespace {

using nlohmann::json;
using vwconvert::Codepage;

// The tables were taken from iconv when the converter was built; they must
// agree with iconv where this machine has the conversion modules.
TEST(Codepages, AgreeWithIconv) {
  for (std::string_view name : Codepage::Names()) {
    const Codepage* page = Codepage::Find(name);
    ASSERT_NE(page, nullptr);
    iconv_t cd = iconv_open("UTF-8", std::string(name).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no " << name << " here";
    for (int b = 0x20; b < 256; ++b) {
      if (b == 0x7F) continue;
      char in = static_cast<char>(b), out[8];
      char *inp = &in, *outp = out;
      size_t inLeft = 1, outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1);
      const std::string expected(out, static_cast<size_t>(outp - out));
      const bool control = defined && static_cast<unsigned char>(expected[0]) == 0xC2 &&
                           static_cast<unsigned char>(expected[1]) < 0xA0;
      if (defined && !control) {
        EXPECT_EQ(page->Utf8(static_cast<uint8_t>(b)), expected) << name << " byte " << b;
      } else {
        EXPECT_EQ(page->Utf8(static_cast<uint8_t>(b)), "\xEF\xBF\xBD") << name << " byte " << b;
      }
    }
    iconv_close(cd);
  }
}

TEST(Codepages, KnownByNameAndFreeOfControls) {
  EXPECT_EQ(Codepage::Find("cp437"), Codepage::Find("CP437"));
  EXPECT_EQ(Codepage::Find("UTF-8"), nullptr);
  const Codepage& cp437 = *Codepage::Find("CP437");
  EXPECT_EQ(cp437.Utf8(0x82), "\xC3\xA9");                          // é
  EXPECT_EQ(cp437.Utf8(0xC9), "\xE2\x95\x94");                      // ╔
  EXPECT_EQ(Codepage::Find("CP1252")->Utf8(0x80), "\xE2\x82\xAC");  // €
  EXPECT_EQ(Codepage::Find("CP1252")->Utf8(0x81), "\xEF\xBF\xBD");  // undefined
  EXPECT_EQ(Codepage::Find("LATIN1")->Utf8(0x85), "\xEF\xBF\xBD");  // C1 control
  for (int b : {0x00, 0x09, 0x0A, 0x0D, 0x1B, 0x7F}) {
    EXPECT_EQ(cp437.Utf8(static_cast<uint8_t>(b)), "\xEF\xBF\xBD") << b;
  }
}

// A line as the filter would send it, laid out as the writer saw it.
struct LayoutCase {
  const char* what;
  std::vector<unsigned> stops;  // columns
  uint16_t startIndent;         // from the place the line starts at
  const char* line;             // 't' is a tab, '*' a special character
  const char* expected;
  // A second paragraph after it, with stops of its own, when named.
  std::vector<unsigned> nextStops = {};
  const char* nextLine = nullptr;
};

// The line through the writer of the layout view.
std::string Layout(const LayoutCase& c) {
  vwconvert::Output out;
  {
    vwconvert::TextWriter<true> writer(*Codepage::Find("CP437"), out);
    auto paragraph = [&writer](const std::vector<unsigned>& stops, const char* line) {
      writer.Property(VW_PROP_TABS_BEGIN, 0, 0, 0);
      for (unsigned s : stops) writer.TabStop(VwTabStop{1, 0, s * VW_TWIPS_PER_COLUMN});
      writer.Property(VW_PROP_TABS_END, 0, 0, 0);
      for (const char* p = line; *p; ++p) {
        if (*p == 't') {
          writer.SpecialChar(1);
        } else if (*p == '*') {
          writer.SpecialChar(6);
        } else {
          writer.Char(static_cast<uint8_t>(*p));
        }
      }
      writer.Break(1, 0);
    };
    vwengine::SaveRecord place;
    memcpy(place.bytes.data() + offsetof(VwDocState, indent), &c.startIndent, 2);
    writer.Place(place);
    paragraph(c.stops, c.line);
    if (c.nextLine) paragraph(c.nextStops, c.nextLine);
    writer.Finish();
  }
  return out.Take();
}

TEST(Layout, TabsAndIndentsInCharacterCells) {
  const LayoutCase cases[] = {
      {"a tab lands one cell past its stop", {5}, 0, "atb", "a     b\n"},
      {"a stop under the cursor is passed over", {5, 10}, 0, "abcdetx", "abcde      x\n"},
      {"with no stop ahead a tab takes two cells", {3}, 0, "abcdtx", "abcd  x\n"},
      {"tabs in a row take the stops in turn",
       {2, 4},
       0,
       "ttx",
       "   "
       "  x\n"},
      {"a line starts at the indent it was left", {}, 4, "x", "    x\n"},
      {"tabs count from the indent", {6}, 4, "xtY", "    x  Y\n"},
      {"a special character takes a cell", {4}, 0, "*tb", "\xC2\xB7    b\n"},
      {"a tab past every stop does not hide the next paragraph's",
       {3},
       0,
       "abcdtx",
       "abcd  x\nabcde    x\n",
       {8},
       "abcdetx"},
  };
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(Layout(c), c.expected) << c.what;
  }
}

// The examples through the JSON view, read back with the JSON library.
class Examples : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    filter_ = vwengine::Filter::Load(VUDIR_FILTER_PATH, &error).release();
    ASSERT_NE(filter_, nullptr) << error;
  }
  static void TearDownTestSuite() { delete filter_; }

  static vwconvert::ConversionResult Convert(
      const char* example, vwconvert::Format format,
      std::optional<vwengine::SaveRecord> from = std::nullopt) {
    vwconvert::ConversionRequest settings;
    settings.format = format;
    settings.codepage = Codepage::Find("CP437");
    settings.from = from;
    return vwconvert::ConvertFile(*filter_, settings,
                                  std::string(VUDIR_SOURCE_DIR "/examples/") + example);
  }
  static json Json(const char* example) {
    const vwconvert::ConversionResult c = Convert(example, vwconvert::Format::kJson);
    EXPECT_TRUE(c.kept) << example << ": " << c.message;
    return json::parse(c.output);
  }

  // Every paragraph outside the region has a place, in file order, whose
  // record states the same offset.
  static void ExpectPlacesStateTheirOffsets(const json& paragraphs) {
    uint32_t last = 0;
    for (const json& p : paragraphs) {
      ASSERT_TRUE(p["resume"].is_object()) << p["text"];
      const uint32_t offset = p["resume"]["offset"];
      EXPECT_GT(offset, last);
      last = offset;
      const auto record = vwengine::SaveRecord::FromHex(p["resume"]["record"].get<std::string>());
      ASSERT_TRUE(record);
      EXPECT_EQ(record->Offset(), offset);
    }
  }

  static vwengine::Filter* filter_;
};
vwengine::Filter* Examples::filter_ = nullptr;

TEST_F(Examples, JsonCarriesRunsAttributesAndPlaces) {
  const json doc = Json("styles.ow");
  EXPECT_TRUE(doc["complete"]);
  const json& first = doc["paragraphs"][0];
  EXPECT_EQ(first["spacing"], 360);
  EXPECT_EQ(first["tab_stops"], json::array({1440, 2880}));
  // "Attributes: " plain, then "two" with attribute 2 alone.
  EXPECT_EQ(first["runs"][1]["text"], "two");
  EXPECT_EQ(first["runs"][1]["attributes"], json::array({2}));
  EXPECT_EQ(first["runs"].back()["attributes"], json::array());
  bool sawAll = false;
  for (const json& run : first["runs"]) {
    sawAll |= run["attributes"] == json::array({2, 4, 10, 11});
  }
  EXPECT_TRUE(sawAll);

  ExpectPlacesStateTheirOffsets(doc["paragraphs"]);
}

// The places of a document long enough that their offsets pass many
// powers of ten: the writer keeps an offset's leading digits from the
// last place and each record's bytes from the last record.
TEST_F(Examples, JsonPlacesAcrossALongDocument) {
  const vwbench::Document made = vwbench::MakeDocument(vwbench::Mix::kProse, 128 << 10);
  auto source = vwengine::Source::FromBytes(made.bytes);
  vwconvert::ConversionRequest settings;
  settings.format = vwconvert::Format::kJson;
  settings.codepage = Codepage::Find("CP437");
  vwconvert::Output out;
  const vwconvert::ConversionResult c =
      vwconvert::ConvertSource(*filter_, settings, "prose", *source, out);
  ASSERT_TRUE(c.Complete()) << c.message;
  const json paragraphs = json::parse(out.Take())["paragraphs"];
  ASSERT_EQ(paragraphs.size(), made.paragraphs);
  ExpectPlacesStateTheirOffsets(paragraphs);
}

TEST_F(Examples, JsonMarksTheRegion) {
  const json doc = Json("region.ow");
  ASSERT_TRUE(doc["region"].is_object());
  const json& paragraphs = doc["paragraphs"];
  // The region names its paragraphs counted from 1.
  const size_t first = size_t{doc["region"]["paragraphs"][0]} - 1,
               lastIn = size_t{doc["region"]["paragraphs"][1]} - 1;
  EXPECT_EQ(paragraphs[first]["text"], "Note for managers only:");
  EXPECT_EQ(paragraphs[lastIn]["text"], "Please collect the keys from the front desk.");
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    EXPECT_EQ(paragraphs[i]["region"], i >= first && i <= lastIn) << i;
  }
  // Inside the region the filter does not stop, so there is no place there.
  EXPECT_TRUE(paragraphs[lastIn]["resume"].is_null());
}

// From every place a paragraph can be resumed at, the JSON view holds the
// same paragraphs as the full conversion from that one on: runs,
// attributes, indents, tab stops and records alike.
TEST_F(Examples, EveryPlaceResumesTheSameParagraphs) {
  for (const char* example : {"letter.ow", "styles.ow", "region.ow", "long.ow"}) {
    const json full = Json(example)["paragraphs"];
    size_t places = 0;
    for (size_t i = 0; i < full.size(); ++i) {
      if (full[i]["resume"].is_null()) continue;
      ++places;
      const auto record =
          vwengine::SaveRecord::FromHex(full[i]["resume"]["record"].get<std::string>());
      const vwconvert::ConversionResult tail = Convert(example, vwconvert::Format::kJson, record);
      ASSERT_TRUE(tail.Complete()) << example << " " << i << ": " << tail.message;
      const json got = json::parse(tail.output)["paragraphs"];
      ASSERT_EQ(got.size(), full.size() - i) << example << " from paragraph " << i;
      for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k], full[i + k]) << example << " from paragraph " << i << ", paragraph " << k;
      }
    }
    EXPECT_GE(places, 5u) << example;
  }
}

TEST_F(Examples, DamagedDocumentKeepsWhatWasDecoded) {
  const vwconvert::ConversionResult c = Convert("damaged.ow", vwconvert::Format::kJson);
  EXPECT_FALSE(c.Complete());
  EXPECT_EQ(c.message, "ends early at offset 1541");
  const json doc = json::parse(c.output);
  EXPECT_FALSE(doc["complete"]);
  EXPECT_EQ(doc["ends_at"], 1541);
  EXPECT_EQ(doc["paragraphs"].back()["text"], "Thank");
  EXPECT_FALSE(doc["paragraphs"].back()["complete"]);
}

}  // namespace
