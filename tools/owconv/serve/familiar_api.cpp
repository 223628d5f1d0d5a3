/*
 * Picks a route from the path alone and later puts a wrapped route's output into JSON. Only /tika
 * looks at the Accept header; the longer paths fix their format themselves. The Wrap stored in the
 * route is what WrapOutput is later given to choose between a bare object and an array.
 */
#include "serve/familiar_api.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "serve/accept.h"

namespace owserve {
namespace {

// The content type detection answers for our documents.
constexpr char kDocumentType[] = "application/x-officewriter";

}  // namespace

std::optional<Route> FindFamiliarRoute(const std::string& path, MHD_Connection* c) {
  using F = vwrequest::Format;
  if (path == "/tika") {
    // The client's weights choose; text when it names none we have.
    std::vector<std::string_view> types{"text/plain", "text/html", "text/markdown",
                                        "application/json"};
    // Added after the four fixed types and in this order, so that ODT is index 4 and DOCX index 5
    // in the switch below. Without packages those two cases have no type to match.
    if (vwrequest::HasPackages()) {
      for (F package : {F::kOdt, F::kDocx}) types.push_back(vwrequest::ContentTypeOf(package));
    }
    const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept");
    switch (ChooseType(accept ? accept : "", types)) {
      case 1: return Route{"tika", true, F::kHtml};
      case 2: return Route{"tika", true, F::kMarkdown};
      case 3: return Route{"tika", true, F::kText, Wrap::kTikaJson};
      case 4: return Route{"tika", true, F::kOdt};
      case 5: return Route{"tika", true, F::kDocx};
      // Takes index 0, text/plain.
      default: return Route{"tika", true, F::kText};
    }
  }
  if (path == "/tika/text") return Route{"tika", true, F::kText};
  if (path == "/tika/html") return Route{"tika", true, F::kHtml};
  if (path == "/tika/md") return Route{"tika", true, F::kMarkdown};
  // The converter is asked for plain text; the JSON is put around it afterwards.
  if (path == "/tika/json") return Route{"tika", true, F::kText, Wrap::kTikaJson};
  if (path == "/rmeta/text") return Route{"rmeta", true, F::kText, Wrap::kRmeta};
  if (path == "/detect/stream") return Route{"detect", true, F::kText, Wrap::kDetect};
  return std::nullopt;
}

std::string WrapOutput(Wrap wrap, const std::string& output, const Result& result) {
  // A document ending early at 512 gives complete false and ends_at 512; for other endings ends_at
  // is null, so the key is present either way.
  nlohmann::json meta{
      {"Content-Type", kDocumentType},
      {"X-TIKA:content", output},
      {"complete", result.ending == vwrequest::Ending::kComplete},
      {"ends_at", result.ending == vwrequest::Ending::kEndedEarly ? nlohmann::json(result.endedAt)
                                                                  : nlohmann::json()}};
  // kRmeta gets a one-item array, other wraps the object itself. Invalid UTF-8 in the output is
  // replaced, where dump would otherwise throw.
  return (wrap == Wrap::kRmeta ? nlohmann::json::array({meta}) : meta)
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n";
}

const char* DetectedType(const Result& result) {
  // Rests on the result's looksLikeDocument flag, whatever its ending.
  return result.looksLikeDocument ? kDocumentType : "application/octet-stream";
}

}  // namespace owserve
