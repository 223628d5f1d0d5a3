// The views of a decoded document that owconv writes.
#ifndef VUDIR_TOOLS_OWCONV_RENDER_H
#define VUDIR_TOOLS_OWCONV_RENDER_H

#include <string>
#include <string_view>

#include "document.h"

namespace owconv {

struct RenderContext {
  std::string name;           // the input as the user named it
  std::string_view encoding;  // the encoding its characters were read in
};

// UTF-8 lines, one per paragraph. With `layout`, tabs become the spaces up
// to their stops and every line starts at its column.
std::string RenderText(const Document& doc, bool layout);
// One complete page.
std::string RenderHtml(const Document& doc, const RenderContext& context);
// The same page in pieces: the head, each paragraph in turn (opening and
// closing the marked region's <div> as `inRegion` changes), the tail.
void AppendHtmlHead(std::string* out, const RenderContext& context);
void AppendHtmlParagraph(std::string* out, const Paragraph& p, const Document& doc, bool* inRegion);
void AppendHtmlTail(std::string* out, bool inRegion);
// One JSON object on one line.
std::string RenderJson(const Document& doc, const RenderContext& context);
// One line per place a paragraph can be decoded from:
// "PARAGRAPH OFFSET RECORD", the paragraph counted from 1.
std::string RenderIndex(const Document& doc);

}  // namespace owconv

#endif
