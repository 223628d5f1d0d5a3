// The HTML writer's runs on their own: a run's span stays open across the
// tabs and marks inside it, and each style's opening tag is right however
// many styles a document moves among.
#include <gtest/gtest.h>

#include <string>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/convert/writers/html_writer.h"

namespace {

// One paragraph; '\t' a tab; ^2 ^4 toggle attribute 2, 4; ^s a special
// character; ^h the next height in half points, as three digits; ^t the
// one tab stop, at a column of three digits. Gives what lies between the
// paragraph's tags.
std::string Body(const std::string& script) {
  vwconvert::Output out;
  {
    vwconvert::HtmlWriter writer(*vwconvert::Codepage::Find("CP437"), {"x", "CP437"}, out);
    uint16_t on = 0;
    for (size_t i = 0; i < script.size(); ++i) {
      const char c = script[i];
      if (c == '\t') {
        writer.SpecialChar(VW_SPECIAL_TAB);
      } else if (c == '^' && script[i + 1] == 's') {
        ++i;
        writer.SpecialChar(VW_SPECIAL_CHAR);
      } else if (c == '^' && script[i + 1] == 't') {
        const auto column = static_cast<uint32_t>(std::stoul(script.substr(i + 2, 3)));
        writer.Property(VW_PROP_TABS_BEGIN, 0, 0, 0);
        writer.TabStop({VW_TAB_STOP_KIND, 0, column * VW_TWIPS_PER_COLUMN});
        writer.Property(VW_PROP_TABS_END, 0, 0, 0);
        i += 4;
      } else if (c == '^' && script[i + 1] == 'h') {
        writer.CharHeight(static_cast<uint32_t>(std::stoul(script.substr(i + 2, 3))));
        i += 4;
      } else if (c == '^') {
        const uint32_t a = static_cast<uint32_t>(script[++i] - '0');
        on ^= static_cast<uint16_t>(1u << a);
        writer.Property(VW_PROP_ATTRIBUTE, a, (on >> a) & 1, 0);
      } else {
        writer.Char(static_cast<uint8_t>(c));
      }
    }
    writer.Break(VW_BREAK_PARAGRAPH, 0);
    writer.Finish(std::nullopt);
  }
  const std::string page = out.Take();
  const size_t open = page.find('>', page.find("<p "));
  return page.substr(open + 1, page.find("</p>", open) - open - 1);
}

TEST(HtmlWriter, RunsStayOpenAcrossTabsAndMarks) {
  const std::string tab = "<span class=\"tab\">";
  const std::string mark = std::string("<span class=\"special\" data-code=\"") +
                           std::to_string(VW_SPECIAL_CHAR) + "\">" +
                           std::string(vwconvert::SpecialText(VW_SPECIAL_CHAR)) + "</span>";
  const struct {
    const char* script;
    std::string html;
  } kCases[] = {
      {"^2a\tb", "<span class=\"a2\">a" + tab + "  </span>b</span>"},
      {"^2a^sb", "<span class=\"a2\">a" + mark + "b</span>"},
      // A tab before any character opens the run it belongs to.
      {"^2\ta", "<span class=\"a2\">" + tab + "  </span>a</span>"},
      // The style changing after the tab ends the run there.
      {"^2a\t^2b", "<span class=\"a2\">a" + tab + "  </span></span>b"},
      {"a\t^2^4b", "a" + tab + "  </span><span class=\"a2 a4\">b</span>"},
      // Unstyled text has no run span to keep open.
      {"a\tb", "a" + tab + "  </span>b"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Body(c.script), c.html) << c.script;
}

// A tab's spaces, as many as it takes cells, whether its markup is one
// the writer keeps ready or one it builds.
TEST(HtmlWriter, TabsOfEveryWidth) {
  for (const uint32_t cells : {2u, 38u, 39u, 40u, 41u, 200u}) {
    const std::string column = std::to_string(1000 + cells).substr(1);
    EXPECT_EQ(Body("a^t" + column + "\tb"),
              "a<span class=\"tab\">" + std::string(cells, ' ') + "</span>b")
        << cells;
  }
}

// More styles than the writer keeps tags for, cycled twice, so that tags
// are replaced and built again: each run still opens in its own style.
TEST(HtmlWriter, EveryStyleOpensAsItselfPastTheTagsKept) {
  std::string script, html;
  for (int round = 0; round < 2; ++round) {
    for (int height = 100; height < 150; ++height) {
      script += "^h" + std::to_string(height) + "x";
      html += "<span style=\"font-size:" + std::to_string(height / 2) +
              (height % 2 ? ".5pt" : "pt") + "\">x</span>";
    }
  }
  EXPECT_EQ(Body(script), html);
}

}  // namespace
