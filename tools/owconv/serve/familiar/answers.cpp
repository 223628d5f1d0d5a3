/*
 * Turns a finished conversion into a status, body and type for the familiar routes.
 * AnswersFamiliar decides whether that happens at all; AnswerFamiliar then switches on the route's
 * wrap, working from a copy of the given Parsed whose content may have been rewritten as XHTML.
 * The Accept header is read here only for the /meta wraps and the archive's format, the other
 * choices having been made with the route.
 */
#include "serve/familiar/answers.h"

#include <string_view>
#include <vector>

#include "host/request/formats.h"
#include "serve/accept.h"
#include "serve/familiar/names.h"
#include "serve/familiar/routes.h"
#include "serve/familiar/unpack.h"

namespace owserve {
namespace {

constexpr char kJsonType[] = "application/json; charset=utf-8";
constexpr char kXhtmlNamespace[] = " xmlns=\"http://www.w3.org/1999/xhtml\"";

// The replace handler turns invalid UTF-8 into U+FFFD, where the default one would make dump
// throw. The -1 keeps the JSON on one line.
std::string Dump(const nlohmann::json& json) {
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Our HTML is well-formed XML already: XHTML needs only its namespace.
std::string Xhtml(std::string html) {
  // Inserting at + 5 lands just past "<html", so <html lang="en"> becomes <html xmlns="..."
  // lang="en">. Text without the tag comes back unchanged.
  const size_t at = html.find("<html");
  if (at != std::string::npos) html.insert(at + 5, kXhtmlNamespace);
  return html;
}

bool WantsZip(MHD_Connection* c) {
  return ChooseType(AcceptHeader(c), {"application/x-tar", "application/zip"}) == 1;
}

// /meta's object as the client asks: CSV unless it weighs JSON more (or,
// for one field, its value as text).
FamiliarAnswer AsAsked(const nlohmann::json& meta, MHD_Connection* c,
                       const nlohmann::json& value = nullptr) {
  std::vector<std::string_view> types{"text/csv", "application/json"};
  // Text is offered only along with a value, so case 2 never meets the null default, on which
  // get<std::string> would throw.
  if (!value.is_null()) types.push_back("text/plain");
  switch (ChooseType(AcceptHeader(c), types)) {
    case 1: return {200, Dump(meta), kJsonType};
    case 2: {
      std::string text;
      // A lone value is wrapped in a one-item array so that one loop serves both; a list such as
      // X-TIKA:Parsed-By gives a line per item.
      for (const auto& item : value.is_array() ? value : nlohmann::json::array({value}))
        text += item.get<std::string>() + "\n";
      return {200, text, "text/plain; charset=utf-8"};
    }
    default: return {200, MetadataLines(meta), "text/csv; charset=utf-8"};
  }
}

}  // namespace

bool AnswersFamiliar(const Route& route, const Result& result) {
  return route.Familiar() && (route.wrap != Wrap::kNone || !IsDocument(result));
}

FamiliarAnswer AnswerFamiliar(const Parsed& given, MHD_Connection* c) {
  const Route& route = given.request->route;
  const bool document = IsDocument(*given.result);
  // The copy lets `content` be pointed at the local string below, which has to outlive the
  // Metadata calls that read through the pointer.
  Parsed parsed = given;
  // Done ahead of the switch, so that the metadata's X-TIKA:content holds the same XHTML as a
  // kContent body.
  std::string content =
      route.handler == Handler::kXhtml && document ? Xhtml(*given.content) : *given.content;
  parsed.content = &content;
  switch (route.wrap) {
    case Wrap::kNone:
    case Wrap::kContent: {
      if (!document) return {200, "", kOtherType};
      const std::string type = route.handler == Handler::kXhtml
                                   ? "application/xhtml+xml; charset=utf-8"
                                   : std::string(vwrequest::ContentTypeOf(route.format));
      return {200, content, type};
    }
    // The metadata wraps need no document check of their own, since Metadata names the empty
    // parser for a body that is none.
    case Wrap::kJson: return {200, Dump(Metadata(parsed)), kJsonType};
    case Wrap::kMeta: return AsAsked(Metadata(parsed), c);
    case Wrap::kRmeta: return {200, Dump(nlohmann::json::array({Metadata(parsed)})), kJsonType};
    case Wrap::kMetaField: {
      const nlohmann::json meta = Metadata(parsed);
      const std::string field = MetaField(given.request->path);
      // `meta` is const, and operator[] on a const object is undefined for a missing key, so
      // contains must come first.
      if (!meta.contains(field))
        return {404, "no field " + field + " in this document's metadata\n",
                "text/plain; charset=utf-8"};
      // For a Content-Length of 2048, CSV gives "Content-Length","2048", JSON an object with that
      // one key, and text the bare 2048.
      return AsAsked({{field, meta[field]}}, c, meta[field]);
    }
    case Wrap::kUnpack: return {204, "", kOtherType};
    case Wrap::kUnpackAll: {
      const bool zip = WantsZip(c);
      if (std::optional<std::string> archive = UnpackArchive(Metadata(parsed), content, zip))
        return {200, std::move(*archive), zip ? "application/zip" : "application/x-tar"};
      return {501, "this build writes no archives\n", "text/plain; charset=utf-8"};
    }
    case Wrap::kDetect: break;
  }
  return {200, DetectedType(*given.result), "text/plain; charset=utf-8"};
}

// Reads looksLikeDocument rather than the ending that IsDocument tests.
const char* DetectedType(const Result& result) {
  return result.looksLikeDocument ? kDocumentType : kOtherType;
}

}  // namespace owserve
