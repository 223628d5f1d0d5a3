// Writes the example OfficeWriter documents into a directory:
//   make_examples DIR
// The documents are composed with the document builder in testkit/, so
// every byte in them is one we chose.
#include <stdio.h>

#include <string>

#include "testkit/doc_builder.h"

using vwtest::DocBuilder;
using vwtest::FormatLine;

namespace {

// A business letter: the date and the signature are set at a tab stop, a
// small table has format lines of its own, and the numbered points hang at
// their indent, continuing on a second line.
DocBuilder Letter() {
  DocBuilder doc;
  doc.Opening(FormatLine('1', {4, 8, 40}));
  doc.Tab().Tab().Tab().Text("3 June 1989").Para();
  doc.Para();
  doc.Text("Dear Ms. Alvarez,").Para();
  doc.Para();
  doc.Text("Thank you for your order of 28 May. Before we ship, please confirm:").Para();
  doc.Para();
  doc.Text("1. ").HangTab().Text("That the cabinets are to be delivered to the").HangPara();
  doc.Text("warehouse on Dock Street, not to the shop.").Para();
  doc.Text("2. ").HangTab().Text("That the invoice goes to your accounts office.").Para();
  doc.Text("3. ").HangTab().Text("Whether you want the old units taken away &").HangPara();
  doc.Text("disposed of (at no charge).").Para();
  doc.Para();
  doc.InTextFormat(FormatLine('1', {16, 24}));
  doc.Text("Item").Tab().Text("Qty").Tab().Text("Price").Para();
  doc.Text("Cabinet").Tab().Text("4").Tab().Text("$120.00").Para();
  doc.InTextFormat(FormatLine('1', {40})).Para();
  doc.Tab().Text("Yours sincerely,").Para();
  doc.Tab().Text("R. Okafor").Para();
  return doc.EndText();
}

// Every character attribute alone and together, the fonts, the spacing
// codes, characters of the upper half of the code page, and the rarer
// codes: the paragraph setting, the special character, the next-stop tab
// and the break that is followed by a mark.
DocBuilder Styles() {
  DocBuilder doc;
  doc.Opening(FormatLine('W', {10, 20}));
  doc.Text("Attributes: ").Toggle2().Text("two").Toggle2().Text(", ");
  doc.Toggle4().Text("four").Toggle4().Text(", ").Toggle8().Text("eight").Toggle8().Text(", ");
  doc.Toggle16().Text("sixteen").Toggle16().Text(", and ");
  doc.Toggle2().Toggle4().Text("two with four, ").Toggle8().Text("then eight");
  doc.Toggle16().Text(" and all four").Toggle2().Toggle4().Toggle8().Toggle16().Text(".").Para();
  doc.Text("Fonts: ").Font(0).Text("zero ").Font(1).Text("one ").Font(2).Text("two ");
  doc.Font(3).Text("three").Font(1).Text(".").Para();
  doc.Toggle2().Text("Bold carries over").Para().Text("into the next paragraph.").Toggle2().Para();
  doc.InTextFormat(FormatLine('2', {20})).Text("Double spacing,").Tab().Text("one stop.").Para();
  doc.InTextFormat(FormatLine('3')).Text("Triple spacing.").Para();
  doc.InTextFormat(FormatLine('H')).Text("Half spacing.").Para();
  doc.InTextFormat(FormatLine('Q')).Text("Quarter spacing.").Para();
  doc.InTextFormat(FormatLine('1', {5, 12, 30}));
  doc.Text("Code page: caf").Literal(0x82).Text(", stra").Literal(0xE1).Text("e, ");
  doc.Literal(0xAB).Text(" cup, ").Literal(0xC9).Literal(0xCD).Literal(0xBB).Text(".").Para();
  doc.Text("Escaped: ").Literal('<').Text("tag").Literal('>').Text(" & \"quotes\"").Para();
  doc.Prop12().Text("A line with the paragraph setting.").Para();
  doc.Text("A special character: ").Special().Text(".").Para();
  doc.Text("a").NextStop().Text("b").Tab().Text("c").Para();
  doc.Text("Skipped ").Run(vwtest::code::kSkipFA, 5).Text("filler.").Para();
  doc.Text("A break with a mark after it.").HangParaSpecial();
  doc.Text("The line after the mark.").Para();
  return doc.EndText();
}

// A memo whose second block is the marked region.
DocBuilder Region() {
  DocBuilder doc;
  doc.Opening(FormatLine('1', {12}));
  doc.Text("MEMO").Para();
  doc.Text("To:").Tab().Text("All staff").Para();
  doc.Text("From:").Tab().Text("The office").Para();
  doc.Para();
  doc.Text("The office is closed on Friday.").Para();
  doc.EndBlock();
  doc.Toggle2().Text("Note for managers only:").Toggle2().Para();
  doc.Text("Please collect the keys from the front desk.").Para();
  doc.EndBlock();
  doc.Text("Thank you.").Para();
  return doc.EndText();
}

// Many blocks of text with a new format line now and then, longer than a
// read buffer, with hanging paragraphs along the way.
DocBuilder Long() {
  DocBuilder doc;
  doc.Opening(FormatLine('1', {4, 8}));
  for (int i = 1; i <= 240; ++i) {
    const std::string n = std::to_string(i);
    if (i % 40 == 1) {
      doc.InTextFormat(
          FormatLine(i % 80 == 1 ? '1' : '2', {4, 8, static_cast<unsigned>(i % 30 + 20)}));
      doc.Toggle2().Text("Chapter " + std::to_string(i / 40 + 1)).Toggle2().Para();
    }
    if (i % 7 == 0) {
      doc.Text(n + ".").HangTab().Text("A numbered paragraph whose text goes on").HangPara();
      doc.Text("to a second line at its hanging indent.").Para();
    } else {
      doc.Text("Line " + n + " of the long document,").Tab().Text("with a tab.").Para();
    }
  }
  return doc.EndText();
}

bool Write(const std::string& path, const vwtest::Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_examples DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const DocBuilder region = Region();
  const struct {
    const char* name;
    vwtest::Bytes bytes;
  } examples[] = {
      {"letter.ow", Letter().Data()},
      {"styles.ow", Styles().Data()},
      {"region.ow", region.Data()},
      {"long.ow", Long().Data()},
      // The memo cut off in the middle of its last paragraph.
      {"damaged.ow", region.Truncated(3 * vwtest::kBlock + 5)},
  };
  for (const auto& example : examples) {
    if (!Write(dir + "/" + example.name, example.bytes)) {
      fprintf(stderr, "make_examples: cannot write %s/%s\n", dir.c_str(), example.name);
      return 1;
    }
  }
  return 0;
}
