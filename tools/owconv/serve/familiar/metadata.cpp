/*
 * Builds the metadata object in stages: the keys that any body gets, then the content if the route
 * wants it, then, for a document only, its outcome, encoding, counts and early end. The ending
 * decides what is a document, and the route's handler, wrap and format decide the rest.
 */
#include "serve/familiar/metadata.h"

#include "serve/familiar/names.h"

namespace owserve {
namespace {

const char* HandlerName(Handler handler) {
  switch (handler) {
    case Handler::kText: return "ToTextContentHandler";
    case Handler::kHtml: return "ToHTMLContentHandler";
    case Handler::kXhtml: return "ToXMLContentHandler";
    case Handler::kMarkdown: return "ToMarkdownContentHandler";
    case Handler::kOurs:
    case Handler::kIgnore: break;
  }
  // kIgnore does not come this way from Metadata, which names a handler only when it includes the
  // content.
  return "IgnoreContentHandler";
}

// A paragraph is a line of the text view; its characters are code points
// (UTF-8 lead bytes), line ends left out.
void AddCounts(const std::string& text, nlohmann::json* meta) {
  // "a\né" counts two paragraphs and two characters: the second byte of é, 0xA9, masks to 0x80 and
  // is skipped.
  uint64_t paragraphs = 0, characters = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      ++paragraphs;
    } else if ((ch & 0xC0) != 0x80) {
      ++characters;
    }
  }
  // A last line without its line end still counts, while empty text has no paragraphs.
  if (!text.empty() && text.back() != '\n') ++paragraphs;
  (*meta)["meta:paragraph-count"] = std::to_string(paragraphs);
  (*meta)["meta:character-count"] = std::to_string(characters);
}

}  // namespace

bool IsDocument(const Result& result) {
  // By this test a failed, crashed or timed-out conversion still counts as a document.
  return result.ending != vwrequest::Ending::kNotADocument;
}

nlohmann::json Metadata(const Parsed& parsed) {
  const Request& r = *parsed.request;
  const Result& result = *parsed.result;
  const bool document = IsDocument(result);
  nlohmann::json meta{
      {"Content-Type", document ? kDocumentType : kOtherType},
      {"X-TIKA:Parsed-By", nlohmann::json::array({document ? kParserName : kEmptyParserName})},
      {"X-TIKA:parse_time_millis", std::to_string(parsed.millis)},
      {"Content-Length", std::to_string(parsed.bytes)}};
  if (!r.fileName.empty()) meta["resourceName"] = r.fileName;
  // The archive holds the text beside the metadata, not in it.
  const bool content = r.route.handler != Handler::kIgnore && r.route.wrap != Wrap::kUnpack &&
                       r.route.wrap != Wrap::kUnpackAll;
  // Also done when the body is no document, so those clients still find the key.
  if (content) {
    meta["X-TIKA:content"] = *parsed.content;
    meta["X-TIKA:content_handler"] = HandlerName(r.route.handler);
  }
  if (!document) return meta;
  const bool complete = result.ending == vwrequest::Ending::kComplete;
  meta["owconv:complete"] = complete ? "true" : "false";
  if (r.request.codepage) meta["owconv:encoding"] = std::string(r.request.codepage->Name());
  // Only a text route's content can be counted, as markup would inflate the numbers. /rmeta/ignore
  // asks for text too, so it has counts without content.
  if (r.route.format == vwrequest::Format::kText) AddCounts(*parsed.content, &meta);
  // With an empty message and endedAt 512, the exception reads "ends early at offset 512".
  if (result.ending == vwrequest::Ending::kEndedEarly) {
    meta["owconv:ends-at"] = std::to_string(result.endedAt);
    // Content up to there, and the exception the parse ended with.
    meta["X-TIKA:EXCEPTION:runtime"] =
        result.message[0] ? std::string(result.message)
                          : "ends early at offset " + std::to_string(result.endedAt);
  }
  return meta;
}

}  // namespace owserve
