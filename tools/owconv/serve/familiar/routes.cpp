/*
 * Matches a method and path to a Route, which fixes the view to make, its wrapping and its handler
 * before any conversion runs. GET and HEAD reach only the listings, PUT and POST only the document
 * paths, and /tika is in both sets with different answers. Paths are compared whole, apart from
 * /meta/{field}, and no match gives nullopt. Accept is consulted for /tika and its single views;
 * the other paths fix their route outright.
 */
#include "serve/familiar/routes.h"

#include <string_view>
#include <vector>

#include "serve/accept.h"

namespace owserve {
namespace {

using F = vwrequest::Format;
using H = Handler;

constexpr std::string_view kMetaPrefix = "/meta/";

// /tika and /tika/form: every view we make, the client's weights choosing;
// text when it names none we have. Its JSON object holds the XHTML, as
// the API's /tika without a handler does.
Route Negotiated(const char* endpoint, MHD_Connection* c) {
  // Pairing a type with its route lets the index ChooseType returns pick the route directly.
  struct Offer {
    std::string_view type;
    Route route;
  };
  std::vector<Offer> offers{
      {"text/plain", {endpoint, true, F::kText, Wrap::kNone, H::kText}},
      {"text/html", {endpoint, true, F::kHtml, Wrap::kNone, H::kHtml}},
      {"text/markdown", {endpoint, true, F::kMarkdown, Wrap::kNone, H::kMarkdown}},
      {"application/json", {endpoint, true, F::kHtml, Wrap::kJson, H::kXhtml}},
      {"application/xhtml+xml", {endpoint, true, F::kHtml, Wrap::kContent, H::kXhtml}},
      {"text/xml", {endpoint, true, F::kHtml, Wrap::kContent, H::kXhtml}},
  };
  // Without packages these types are not on offer, and a client asking for one is treated as
  // naming a type we do not have.
  if (vwrequest::HasPackages()) {
    for (F package : {F::kOdt, F::kDocx}) {
      offers.push_back(
          {vwrequest::ContentTypeOf(package), {endpoint, true, package, Wrap::kNone, H::kText}});
    }
  }
  // Taken after the packages are added and in the same order, so an index into `types` is also one
  // into `offers`.
  std::vector<std::string_view> types;
  for (const Offer& offer : offers) types.push_back(offer.type);
  return offers[ChooseType(AcceptHeader(c), types)].route;
}

// One view's path: its content, or the metadata object holding it when
// the client weighs JSON more.
Route OneView(const char* endpoint, MHD_Connection* c, F format, H handler, std::string_view type) {
  // XHTML needs kContent even when unwrapped: under kNone, AnswersFamiliar would let the plain
  // HTML output through without its namespace.
  const Wrap plain = handler == H::kXhtml ? Wrap::kContent : Wrap::kNone;
  const bool json = ChooseType(AcceptHeader(c), {type, "application/json"}) == 1;
  return {endpoint, true, format, json ? Wrap::kJson : plain, handler};
}

}  // namespace

const char* AcceptHeader(MHD_Connection* c) {
  const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept");
  // A missing header becomes an empty string, so callers need no null check.
  return accept ? accept : "";
}

std::optional<Route> FindFamiliarRoute(const std::string& method, const std::string& path,
                                       MHD_Connection* c) {
  if (method == "GET" || method == "HEAD") {
    for (const char* listing :
         {"/tika", "/parsers", "/parsers/details", "/mime-types", "/detectors"}) {
      // Skipping the slash gives the name AnswerListing compares, "/parsers/details" becoming
      // "parsers/details". The pointer stays inside a string literal, so it outlives the request.
      if (path == listing) return Route{listing + 1, false, F::kText, Wrap::kNone, H::kText};
    }
    return std::nullopt;
  }
  if (method != "PUT" && method != "POST") return std::nullopt;
  if (path == "/tika" || path == "/tika/form") return Negotiated("tika", c);
  struct View {
    std::string_view suffix;
    F format;
    H handler;
    std::string_view type;
  };
  constexpr View kViews[] = {{"/text", F::kText, H::kText, "text/plain"},
                             {"/html", F::kHtml, H::kHtml, "text/html"},
                             {"/xml", F::kHtml, H::kXhtml, "application/xhtml+xml"},
                             {"/md", F::kMarkdown, H::kMarkdown, "text/markdown"}};
  for (const View& view : kViews) {
    // "/tika/form" + "/md" makes /tika/form/md, so a form upload gets the same view as a plain
    // one.
    if (path == "/tika" + std::string(view.suffix) ||
        path == "/tika/form" + std::string(view.suffix))
      return OneView("tika", c, view.format, view.handler, view.type);
  }
  // Holds plain text, unlike the JSON that /tika negotiates, which holds XHTML.
  if (path == "/tika/json") return Route{"tika", true, F::kText, Wrap::kJson, H::kText};
  // /rmeta's own content is HTML, as is /rmeta/form's.
  if (path == "/rmeta" || path == "/rmeta/form")
    return Route{"rmeta", true, F::kHtml, Wrap::kRmeta, H::kHtml};
  for (const View& view : kViews) {
    if (path == "/rmeta" + std::string(view.suffix) ||
        path == "/rmeta/form" + std::string(view.suffix))
      return Route{"rmeta", true, view.format, Wrap::kRmeta, view.handler};
  }
  // The text is still asked for, though not returned, because the metadata's counts come from it.
  if (path == "/rmeta/ignore") return Route{"rmeta", true, F::kText, Wrap::kRmeta, H::kIgnore};
  // The metadata's counts are read from the text.
  if (path == "/meta" || path == "/meta/form")
    return Route{"meta", true, F::kText, Wrap::kMeta, H::kIgnore};
  // The strict size test leaves a bare "/meta/" unmatched, so a field's name is never empty.
  // /meta/form was taken above and cannot name a field.
  if (path.size() > kMetaPrefix.size() && path.starts_with(kMetaPrefix))
    return Route{"meta", true, F::kText, Wrap::kMetaField, H::kIgnore};
  if (path == "/unpack") return Route{"unpack", true, F::kText, Wrap::kUnpack, H::kText};
  if (path == "/unpack/all") return Route{"unpack", true, F::kText, Wrap::kUnpackAll, H::kText};
  if (path == "/detect/stream") return Route{"detect", true, F::kText, Wrap::kDetect, H::kText};
  return std::nullopt;
}

std::string MetaField(const std::string& path) {
  // "/meta/Content-Type" gives "Content-Type". The path must have matched the prefix already, as
  // substr throws on one shorter than it.
  return path.substr(kMetaPrefix.size());
}

}  // namespace owserve
