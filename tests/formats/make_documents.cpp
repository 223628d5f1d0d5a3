// Writes the documents the package checks read besides the examples, into
// a directory: together they use every attribute alone and combined, every
// spacing code, tabs to stops and past the last one, hanging paragraphs,
// font changes, runs of spaces where a package reader would collapse them,
// the marked region, a document that ends early, and one with more
// paragraph looks than a package holds styles for.
#include <stdio.h>

#include <string>

#include "testkit/doc_builder.h"

namespace {

using vwtest::DocBuilder;
using vwtest::FormatLine;

constexpr int kManyLooks = 4200;

DocBuilder Everything() {
  DocBuilder doc;
  doc.Opening(FormatLine('1', {6, 20, 34}));
  // The region is the second block: the first and the region are short.
  doc.Text("Before the region.").Para();
  doc.EndBlock();
  doc.Toggle4().Text("Inside the region,").Toggle4().Tab().Text("with a tab.").Para();
  doc.Text("9.").HangTab().Text("A hanging paragraph inside").HangPara();
  doc.Text("the region.").Para();
  doc.EndBlock();
  doc.Text("After the region.").Para();
  // Each of the sixteen combinations of the four attributes.
  for (int mask = 0; mask < 16; ++mask) {
    doc.Text("set " + std::to_string(mask) + ":");
    if (mask & 1) doc.Toggle2();
    if (mask & 2) doc.Toggle4();
    if (mask & 4) doc.Toggle8();
    if (mask & 8) doc.Toggle16();
    doc.Text(" word" + std::to_string(mask));
    if (mask & 1) doc.Toggle2();
    if (mask & 2) doc.Toggle4();
    if (mask & 4) doc.Toggle8();
    if (mask & 8) doc.Toggle16();
    doc.Text(" end").Para();
  }
  for (uint8_t code : {'1', '2', '3', 'H', 'Q', 'W'}) {
    doc.InTextFormat(FormatLine(code, {8, 16}));
    doc.Text(std::string("Spacing ") + static_cast<char>(code)).Tab().Text("after a tab.").Para();
  }
  doc.InTextFormat(FormatLine('1', {6, 20, 34}));
  doc.Text("  two leading,   three inside,").Tab().Text("  two after a tab.  ").Para();
  doc.Text("bold ").Toggle2().Text(" space").Toggle2().Text("  then two").Para();
  doc.Text("a space before a tab ").Tab().Text("and one at the end ").Para();
  doc.Text("a")
      .Tab()
      .Text("b")
      .Tab()
      .Text("c")
      .Tab()
      .Text("d")
      .Tab()
      .Text("past the last stop")
      .Para();
  doc.Text("next").NextStop().Text("stop").Para();
  doc.Tab().Tab().Text("two leading tabs").Para();
  doc.Text("Fonts:").Font(0).Text(" zero").Font(2).Text(" two").Font(7).Text(" seven");
  doc.Font(1).Text(" one.").Para();
  doc.Text("4.").HangTab().Text("A hanging paragraph that goes on").HangPara();
  doc.Text("at its indent, twice over").HangPara();
  doc.Text("and ends here.").Para();
  doc.Text("Marks: <&> \"quoted\" 'single'").Para();
  doc.Para();
  return doc.EndText();
}

// More paragraph looks than a package has styles for: a ruler of two
// stops of its own before each paragraph.
DocBuilder ManyLooks() {
  DocBuilder doc;
  doc.Opening(FormatLine('1', {4}));
  int n = 0;
  for (unsigned a = 1; a < 100 && n < kManyLooks; ++a) {
    for (unsigned b = a + 1; b <= 100 && n < kManyLooks; ++b, ++n) {
      doc.InTextFormat(FormatLine('1', {a, b}));
      doc.Text("look " + std::to_string(n)).Tab().Text("x").Para();
    }
  }
  return doc.EndText();
}

bool Write(const std::string& path, const vwtest::Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_documents DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  const vwtest::Bytes everything = Everything().Data();
  // Cut inside the text after the region: the file ends before the document does.
  const vwtest::Bytes cut(everything.begin(), everything.begin() + 512 * 3 + 300);
  if (!Write(dir + "/everything.ow", everything) || !Write(dir + "/cut.ow", cut) ||
      !Write(dir + "/many-looks.ow", ManyLooks().Data())) {
    perror(dir.c_str());
    return 1;
  }
  return 0;
}
