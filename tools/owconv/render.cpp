/*
 * Turns a Document into plain text, HTML, JSON or an index of the paragraphs that have a resume
 * record. HTML is made in three steps, head, paragraphs and tail, which RenderHtml runs in a row
 * and a caller can also run one by one. The caller then holds the inRegion flag: it starts false,
 * goes through each paragraph call and ends at the tail, so that the region's div is closed. The
 * document is only read.
 */
#include "render.h"

#include <nlohmann/json.hpp>

namespace owconv {

namespace {

// The four character attributes, by the filter's numbers, as the HTML
// classes that style them.
struct AttributeClass {
  unsigned number;
  const char* cssClass;
};
// The numbers are bit positions, so 10 is tested as 0x400. The class names must match those in
// kStyleSheet.
constexpr AttributeClass kAttributeClasses[] = {{2, "a2"}, {4, "a4"}, {10, "a10"}, {11, "a11"}};
// Runs with these values say nothing of font or size. 24 half points are the 12pt the style sheet
// gives the body, so the two must change together.
constexpr uint32_t kDefaultFont = 1, kDefaultHeight = 24;

// Lowest bit first: 0x0404 gives 2 and 10.
std::vector<unsigned> AttributeNumbers(uint16_t attributes) {
  std::vector<unsigned> numbers;
  for (unsigned n = 0; n < 16; ++n) {
    if (attributes & (1u << n)) numbers.push_back(n);
  }
  return numbers;
}

void AppendEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
}

// Half points as CSS points, without a trailing ".0".
std::string Points(uint32_t halfPoints) {
  // 24 gives 12pt and 21 gives 10.5pt.
  return std::to_string(halfPoints / 2) + (halfPoints % 2 ? ".5pt" : "pt");
}

std::string TwipsAsPoints(uint32_t twips) {
  // 20 twips to the point; keep two decimals when they are needed.
  std::string text = std::to_string(twips / 20);
  if (const uint32_t rest = twips % 20; rest != 0) {
    // A twip is 0.05 points. 241 twips leave 1, so 5 hundredths and "12.05pt"; 245 give "12.25pt";
    // 250 leave 50 hundredths, whose last zero is dropped for "12.5pt".
    const uint32_t hundredths = rest * 5;
    text += hundredths < 10 ? ".0" : ".";
    text += std::to_string(hundredths % 10 == 0 ? hundredths / 10 : hundredths);
  }
  return text + "pt";
}

void AppendRunOpen(std::string* out, const Style& style) {
  *out += "<span";
  std::string classes;
  for (const AttributeClass& a : kAttributeClasses) {
    if (style.attributes & (1u << a.number)) {
      if (!classes.empty()) classes += ' ';
      classes += a.cssClass;
    }
  }
  if (!classes.empty()) *out += " class=\"" + classes + "\"";
  if (style.font != kDefaultFont) *out += " data-font=\"" + std::to_string(style.font) + "\"";
  if (style.height != kDefaultHeight) *out += " style=\"font-size:" + Points(style.height) + "\"";
  *out += '>';
}

// Any attribute bit counts, even one without a class, so a run with only bit 3 set still gets a
// span, though a bare one.
bool IsPlain(const Style& style) {
  return style.attributes == 0 && style.font == kDefaultFont && style.height == kDefaultHeight;
}

void AppendParagraph(std::string* out, const Paragraph& p) {
  const uint32_t hang = Cells(p.hangingIndent);
  // The padding is the larger of the two, and a negative text-indent pulls the first line back.
  // With a hang of 8 and a start of 2, the padding is 8ch and the indent -6ch: the first line
  // starts at 2, the others at 8. If the start is as large as the hang, no indent is needed.
  const uint32_t left = hang > p.startColumn ? hang : p.startColumn;
  std::string style = "line-height:" + TwipsAsPoints(p.spacing);
  if (left != 0) style += ";padding-left:" + std::to_string(left) + "ch";
  if (left != p.startColumn) {
    style += ";text-indent:-" + std::to_string(left - p.startColumn) + "ch";
  }
  *out += "<p style=\"" + style + "\"";
  if (p.property12 != 1) *out += " data-property12=\"" + std::to_string(p.property12) + "\"";
  if (p.markAfter) *out += " data-mark-after=\"1\"";
  *out += '>';
  for (const Item& item : p.items) {
    const bool plain = IsPlain(item.style);
    if (!plain) AppendRunOpen(out, item.style);
    // A tab becomes as many spaces as it covers cells; the style sheet's pre-wrap keeps them from
    // collapsing.
    switch (item.kind) {
      case Item::Kind::kText: AppendEscaped(out, item.text); break;
      case Item::Kind::kTab:
        *out += "<span class=\"tab\">" + std::string(item.cells, ' ') + "</span>";
        break;
      case Item::Kind::kSpecial:
        *out += "<span class=\"special\" data-code=\"" + std::to_string(item.code) + "\">";
        *out += SpecialText(item.code);
        *out += "</span>";
        break;
    }
    if (!plain) *out += "</span>";
  }
  // An empty line keeps its height.
  if (p.items.empty()) *out += "<br/>";
  *out += "</p>\n";
}

// Two classes that both set text-decoration override each other instead of adding up, so a run
// with a10 and a11 needs the rule that names both lines.
constexpr char kStyleSheet[] =
    "body{font-family:monospace;font-size:12pt}\n"
    "p{margin:0;white-space:pre-wrap}\n"
    ".a2{font-weight:bold}\n"
    ".a4{font-style:italic}\n"
    ".a10{text-decoration:line-through}\n"
    ".a11{text-decoration:underline}\n"
    ".a10.a11{text-decoration:underline line-through}\n"
    ".special{color:#888}\n"
    ".region{margin:1em 0;padding:0.5em 1ch;border-left:0.5ch solid #888;background:#f4f4f4}\n";

}  // namespace

std::string RenderText(const Document& doc, bool layout) {
  std::string out;
  for (const Paragraph& p : doc.paragraphs) {
    // With layout, the start column and the tabs become spaces, so the text keeps its columns;
    // without it, the start is dropped and a tab stays a tab character.
    if (layout) out.append(p.startColumn, ' ');
    for (const Item& item : p.items) {
      switch (item.kind) {
        case Item::Kind::kText: out += item.text; break;
        case Item::Kind::kTab:
          if (layout) {
            out.append(item.cells, ' ');
          } else {
            out += '\t';
          }
          break;
        case Item::Kind::kSpecial: out += SpecialText(item.code); break;
      }
    }
    out += '\n';
  }
  return out;
}

void AppendHtmlHead(std::string* out, const RenderContext& context) {
  *out +=
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"generator\" content=\"owconv\"/>\n<title>";
  // The name comes from outside the document and may hold characters that are markup in HTML.
  AppendEscaped(out, context.name);
  *out += "</title>\n<style>\n";
  *out += kStyleSheet;
  *out += "</style>\n</head>\n<body>\n";
}

void AppendHtmlParagraph(std::string* out, const Paragraph& p, const Document& doc,
                         bool* inRegion) {
  // The div is written only where the flag changes, so neighbouring paragraphs of a region share
  // one.
  if (p.inRegion != *inRegion) {
    if (p.inRegion) {
      *out += "<div class=\"region\"";
      if (doc.regionOffset) *out += " data-offset=\"" + std::to_string(*doc.regionOffset) + "\"";
      *out += ">\n";
    } else {
      *out += "</div>\n";
    }
    *inRegion = p.inRegion;
  }
  AppendParagraph(out, p);
}

void AppendHtmlTail(std::string* out, bool inRegion) {
  // A region that lasts to the final paragraph has had no later one to close it.
  if (inRegion) *out += "</div>\n";
  *out += "</body>\n</html>\n";
}

std::string RenderHtml(const Document& doc, const RenderContext& context) {
  std::string out;
  AppendHtmlHead(&out, context);
  bool inRegion = false;
  for (const Paragraph& p : doc.paragraphs) AppendHtmlParagraph(&out, p, doc, &inRegion);
  AppendHtmlTail(&out, inRegion);
  return out;
}

std::string RenderJson(const Document& doc, const RenderContext& context) {
  using nlohmann::json;
  json paragraphs = json::array();
  // Indexes from 0, both inclusive. They are set together, so testing the first is enough for
  // both.
  std::optional<size_t> firstInRegion, lastInRegion;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const Paragraph& p = doc.paragraphs[i];
    json runs = json::array();
    for (const Item& item : p.items) {
      switch (item.kind) {
        case Item::Kind::kText:
          runs.push_back({{"kind", "text"},
                          {"text", item.text},
                          {"attributes", AttributeNumbers(item.style.attributes)},
                          {"font", item.style.font},
                          {"height", item.style.height}});
          break;
        case Item::Kind::kTab: runs.push_back({{"kind", "tab"}, {"cells", item.cells}}); break;
        case Item::Kind::kSpecial:
          runs.push_back({{"kind", "special"}, {"code", item.code}});
          break;
      }
    }
    // Stays null without a record, so the key is there for every paragraph.
    json resume = nullptr;
    if (p.resume) resume = {{"offset", p.resume->Offset()}, {"record", p.resume->Hex()}};
    paragraphs.push_back({{"text", p.PlainText()},
                          {"runs", std::move(runs)},
                          {"spacing", p.spacing},
                          {"hanging_indent", p.hangingIndent},
                          {"start_column", p.startColumn},
                          {"tab_stops", p.tabStops},
                          {"property12", p.property12},
                          {"region", p.inRegion},
                          {"complete", p.complete},
                          {"mark_after", p.markAfter},
                          {"resume", std::move(resume)}});
    if (p.inRegion) {
      if (!firstInRegion) firstInRegion = i;
      lastInRegion = i;
    }
  }
  json region = nullptr;
  if (doc.regionOffset) {
    region = {{"offset", *doc.regionOffset}};
    // Null when the region's offset is known but no paragraph lies in it.
    region["paragraphs"] = firstInRegion ? json::array({*firstInRegion, *lastInRegion}) : json();
  }
  // nlohmann's json sorts its keys, so the order written here is not the order printed.
  json out = {{"file", std::string(context.name)},         {"format", "OfficeWriter"},
              {"encoding", std::string(context.encoding)}, {"complete", doc.complete},
              {"paragraphs", std::move(paragraphs)},       {"region", std::move(region)}};
  // This key is present only when the document is incomplete.
  if (!doc.complete) out["ends_at"] = doc.endOffset;
  // A file name need not be UTF-8; everything else is.
  return out.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string RenderIndex(const Document& doc) {
  std::string out;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    const auto& resume = doc.paragraphs[i].resume;
    if (!resume) continue;
    // Paragraphs count from 1 here, while the JSON region counts from 0. Those without a record
    // are skipped but still counted, so the numbers may jump.
    out +=
        std::to_string(i + 1) + ' ' + std::to_string(resume->Offset()) + ' ' + resume->Hex() + '\n';
  }
  return out;
}

}  // namespace owconv
