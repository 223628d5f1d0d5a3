// md_documents DIR [RANDOM_DOCUMENTS]: documents that put the Markdown view to the test,
// written into DIR for the pandoc check: every attribute alone and
// together, at word edges, inside words and beside punctuation and spaces;
// text that Markdown would read as markup, at a line's start and inside
// it; tables typed with tabs and tabs that make none; the marked region;
// hanging indents, spacing, fonts and special characters; a document cut
// short; and paragraphs of random characters and toggles.
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "testkit/doc_builder.h"

namespace {

using vwtest::DocBuilder;
using vwtest::FormatLine;
namespace code = vwtest::code;

// Attributes walks this list for its pairs and Random picks from it by index modulo 4, so a fifth
// entry would need that modulus changed too.
constexpr uint8_t kToggles[] = {code::kToggle2, code::kToggle4, code::kToggle8, code::kToggle16};

// Lines of text that are markup somewhere in Markdown, each a paragraph.
const char* const kMarkupLines[] = {"# not a heading",
                                    "## nor this",
                                    "#5 and #6",
                                    "- not a list",
                                    "+ nor this",
                                    "* nor this",
                                    "1. not numbered",
                                    "12) nor this",
                                    "1234567890. ten digits",
                                    "2024.",
                                    "> not quoted",
                                    "| a | b |",
                                    "a | b",
                                    "    four spaces",
                                    "  two spaces",
                                    "trailing space ",
                                    "two trailing  ",
                                    "a  b   c    d",
                                    "```",
                                    "~~~ fence",
                                    "---",
                                    "***",
                                    "___",
                                    "===",
                                    "- - -",
                                    "<div>x</div>",
                                    "<u>not underlined</u>",
                                    "[link](x.html)",
                                    "![image](y.png)",
                                    "[^1]",
                                    "`code`",
                                    "a backslash\\",
                                    "\\*not\\* escaped",
                                    "&amp; &#32; &nbsp;",
                                    ":smile: and :+1:",
                                    "http://example.org/a_b",
                                    "www.example.org",
                                    "WWW.EXAMPLE.ORG",
                                    "mail me@example.org",
                                    "$x$ and $$y$$",
                                    "**not bold**",
                                    "__nor this__",
                                    "*not italic*",
                                    "_nor this_",
                                    "~~not struck~~",
                                    "~one~",
                                    "snake_case_word",
                                    "2*3*4",
                                    "a_b_c",
                                    "{.class}",
                                    "<!-- x -->",
                                    "=",
                                    "-",
                                    "+",
                                    "#",
                                    "*",
                                    ">",
                                    "|",
                                    "\\",
                                    "&",
                                    "!",
                                    "[",
                                    "]",
                                    "a]b[c",
                                    "(a)",
                                    "<",
                                    "x<y>z",
                                    "draw.",
                                    "show.",
                                    "now. www. w.",
                                    "ends with a tab"};

// The directory must exist, since fopen creates only the file, and a file of the same name is
// overwritten. The result of fclose counts because buffered bytes may reach the disk only then.
// The first failure ends the program with status 1, so a run that returns 0 has written every
// document.
void Write(const std::string& dir, const std::string& name, const vwtest::Bytes& bytes) {
  const std::string path = dir + "/" + name + ".ow";
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    perror(path.c_str());
    exit(1);
  }
}

vwtest::Bytes Attributes() {
  DocBuilder d;
  d.Opening(FormatLine('1', {10, 20, 30}));
  // Each attribute and each pair, around words, inside them, beside
  // punctuation and spaces, and across a paragraph's end.
  for (uint8_t a : kToggles) {
    // The inner loop covers all 16 ordered pairs, equal ones included. In the first paragraph a
    // occurs eight times and b four, so both are off again at its end and each pair starts plain.
    // Near the end the spans overlap without nesting: a covers " sp and" while b covers "and ".
    // With a equal to b, the inner b ends the span instead, so "in" and "word" are marked and
    // "side" is plain.
    for (uint8_t b : kToggles) {
      d.Text("w ")
          .Byte(a)
          .Text("on")
          .Byte(a)
          .Text(" x")
          .Byte(a)
          .Text("in")
          .Byte(b)
          .Text("side")
          .Byte(b)
          .Text("word")
          .Byte(a)
          .Text("s (")
          .Byte(a)
          .Text(".p.")
          .Byte(a)
          .Text(") ")
          .Byte(a)
          .Text(" sp ")
          .Byte(b)
          .Text("and")
          .Byte(a)
          .Text(" ")
          .Byte(b)
          .Text("end")
          .Para();
      // Both attributes are still on when the first paragraph ends and go off only after
      // "carried". With a equal to b, "starts" alone is marked, and the two bytes before " off"
      // open and close a span with no text in it.
      d.Byte(a)
          .Text("starts")
          .Byte(b)
          .Text(".")
          .Para()
          .Text("carried")
          .Byte(a)
          .Byte(b)
          .Text(" off")
          .Para();
    }
  }
  for (uint8_t a : kToggles) d.Byte(a);
  d.Text("all four ")
      .Byte(code::kToggle2)
      .Text("less bold")
      .Byte(code::kToggle8)
      .Text("less underline")
      .Para();
  for (uint8_t a : kToggles) d.Byte(a);
  return d.Text("plain again").Para().EndText().Data();
}

// Every entry of kMarkupLines is used twice, first as a whole paragraph and then toggled between
// "in " and " it", so a line added to the list is tested in both places. The list's own "ends with
// a tab" has no tab in it; the last paragraph here does.
vwtest::Bytes Markup() {
  DocBuilder d;
  d.Opening(FormatLine('1', {10, 20}));
  for (const char* line : kMarkupLines) d.Text(line).Para();
  // The same inside a line, and in bold.
  for (const char* line : kMarkupLines)
    d.Text("in ").Toggle2().Text(line).Toggle2().Text(" it").Para();
  return d.Text("ends with a tab").Tab().Para().EndText().Data();
}

vwtest::Bytes Tables() {
  DocBuilder d;
  d.Opening(FormatLine('1', {12, 24, 36}));
  d.Text("Item").Tab().Text("Qty").Tab().Text("Price").Para();
  // The toggles open and close inside one cell, so the attribute never meets a tab.
  d.Text("Cabinet").Tab().Toggle2().Text("4").Toggle2().Tab().Text("$120.00").Para();
  // In a Markdown table a bar divides cells and a backslash takes away the meaning of the bar
  // after it. One cell therefore holds a bar, and the last one ends in a backslash, right where
  // the row's closing bar would follow.
  d.Text("Pipe | in").Tab().Toggle4().Text("it ").Toggle4().Tab().Text("a\\").Para();
  d.Tab().Text("empty first").Tab().Para();  // leading tab: a cell, still aligned
  d.Para();
  d.Text("One tab").Tab().Text("alone").Para();  // a row with no second: a paragraph
  d.Para();
  d.Text("a").Tab().Text("b").Para();
  // This cell has 17 characters and the first stop is at 12, so its tab cannot land where the tab
  // after "a" does in the row above.
  d.Text("a long first cell").Tab().Text("b").Para();  // past the stop: no table
  d.Text("x").Tab().Text("y").Tab().Text("z").Para();
  d.Text("x").Tab().Text("y").Para();  // fewer tabs: no table
  d.Tab().Tab().Text("indented only").Para();
  d.Tab().Tab().Text("and again").Para();
  // The attribute stays on over both tabs here, and in the next row it begins in the second cell
  // and ends in the third, so one span has to be divided among cells.
  d.Toggle2().Text("bold").Tab().Text("across").Tab().Text("cells").Toggle2().Para();
  d.Text("on").Tab().Toggle2().Text("and").Tab().Text("off").Toggle2().Para();
  d.Text("  spaced  ").Tab().Text(" # ").Tab().Text("1. ").Para();
  // Two tabs in a row leave the middle cell empty.
  d.Text("tab").Tab().Tab().Text("twice").Para();
  return d.Text("last").Para().EndText().Data();
}

// Rows with tabs stand directly before and after each EndBlock: k and v on both sides of the
// first, a and b before the second, c and d after it. Joining rows across a boundary would thus
// show in the output.
vwtest::Bytes Region() {
  DocBuilder d;
  d.Opening(FormatLine('1', {10}));
  d.Text("Before the region").Para().Text("k").Tab().Text("v").Para();
  d.EndBlock();
  d.Text("k").Tab().Text("v").Para().Text("k2").Tab().Text("v2").Para().Para();
  d.Text("> quoted").Para().Toggle4().Text("inside").Toggle4().Para().Text("a").Tab().Text("b");
  d.Para();
  d.EndBlock();
  d.Text("c").Tab().Text("d").Para().Text("After").Para();
  return d.EndText().Data();
}

vwtest::Bytes Layout() {
  DocBuilder d;
  d.Opening(FormatLine('2', {5, 10}));
  // One paragraph in three pieces: HangPara and HangParaSpecial each break the line inside it, and
  // only the closing Para ends it.
  d.Text("1. A hanging")
      .HangTab()
      .Text("indent that goes on")
      .HangPara()
      .Text("onto the next")
      .HangParaSpecial()
      .Text("and the next")
      .Para();
  d.Byte(code::kProp12).Text("setting 3").Para();
  // No text stands between a font change and the toggle beside it, so both take effect at the same
  // character, once as the attribute begins and once as it ends.
  d.Font(0).Text("font 0 ").Font(2).Toggle2().Text("font 2").Font(1).Toggle2().Text(" one").Para();
  // The format line changes in the middle of the document. "eighth" has six characters and the new
  // line's only stop is at 3, so the tab comes after the last stop.
  d.InTextFormat(FormatLine('H', {3})).Text("eighth").Tab().Text("spacing").Para();
  // Special characters stand outside the toggled span and also as its first and last element, with
  // a single letter between them.
  d.Text("special").Special().Toggle2().Special().Text("x").Special().Toggle2().Para();
  d.Literal(0x07).Literal('*').Literal(0x10).Text(" literals ").Literal(0xFF).Text("nbsp").Para();
  // A hex escape in C++ takes in every hex digit that follows it. The space after \xBB ends the
  // escape; a word beginning with a letter from a to f there would change the byte.
  d.Text("\x82\x9A\xC9\xCD\xBB high ").Toggle4().Text("\x82").Toggle4().Text("\xE1").Para();
  d.Text("skipped").Byte(0xFA).Byte(0x00).Text("filler").NextStop().Text("next stop").Para();
  return d.EndText().Data();
}

// A seed always gives the same bytes: the sequence of mt19937 is fixed by the standard, and plain
// modulo is used because the results of the library's distributions may differ between
// implementations.
vwtest::Bytes Random(unsigned seed) {
  std::mt19937 random(seed);
  const std::string pieces[] = {"a", "b",  "x", "1", " ", " ", ".", ",", "(", ")",    "*", "_",
                                "~", "\\", "|", "<", ">", "&", "#", "-", "w", "\x82", "[", ":"};
  DocBuilder d;
  d.Opening(FormatLine('1', {6, 12, 18}));
  for (int p = 0; p < 300; ++p) {
    // The length runs from 0 to 13 pieces, so some paragraphs are empty. Toggles are not balanced,
    // and one left on carries into the next paragraph.
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) {
      // Of the 40 values, 0 to 9 give a toggle, 10 a tab and 11 to 39 a piece of text, so about a
      // quarter of the draws are toggles and tabs stay rare.
      const unsigned r = random() % 40;
      if (r < 10) {
        d.Byte(kToggles[r % 4]);
      } else if (r == 10) {
        d.Tab();
      } else {
        // With 24 pieces, 11 to 23 index directly and 24 to 39 wrap to 0 to 15; a draw of 26 gives
        // "x". Every piece can occur, and those at 11 to 15 are twice as likely.
        d.Text(pieces[r % std::size(pieces)]);
      }
    }
    d.Para();
  }
  return d.EndText().Data();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: md_documents DIR [RANDOM_DOCUMENTS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  Write(dir, "attributes", Attributes());
  Write(dir, "markup", Markup());
  Write(dir, "tables", Tables());
  Write(dir, "region", Region());
  Write(dir, "layout", Layout());
  // Zero, or an argument that does not start with a number, writes no random documents. Seeds
  // count from 1, so random3 is the same file whatever total is asked for.
  const unsigned randoms = argc == 3 ? static_cast<unsigned>(atoi(argv[2])) : 4;
  for (unsigned seed = 1; seed <= randoms; ++seed)
    Write(dir, "random" + std::to_string(seed), Random(seed));
  // Cut inside its text, and inside a held table row.
  const vwtest::Bytes attributes = Attributes(), tables = Tables();
  // The iterator is not checked against the end, so the document must keep at least 1200 bytes.
  Write(dir, "cut", vwtest::Bytes(attributes.begin(), attributes.begin() + 1200));
  // The offset is tied to the bytes Tables produces: adding or removing any ahead of it moves the
  // cut, perhaps out of the row, and the document must stay at least 560 bytes long.
  Write(dir, "cut-row", vwtest::Bytes(tables.begin(), tables.begin() + 560));
  return 0;
}
