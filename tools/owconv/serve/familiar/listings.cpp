/*
 * Answers the familiar routes that read no document. The route's endpoint picks the answer: "tika"
 * gets a fixed greeting whatever the Accept header says, and the others a listing built as text
 * and JSON side by side, of which one is sent. The HTML page is the text form, escaped, inside a
 * pre element.
 */
#include "serve/familiar/listings.h"

#include <string>

#include <nlohmann/json.hpp>

#include "serve/accept.h"
#include "serve/familiar/names.h"
#include "serve/familiar/routes.h"
#include "serve/http.h"

#ifndef OWCONV_VERSION
// Has to be a string literal, as the greeting joins it to its neighbours by literal concatenation.
#define OWCONV_VERSION "unknown"
#endif

namespace owserve {
namespace {

struct Listing {
  std::string text;  // one line per item, details indented under it
  nlohmann::json json;
};

Listing ListingOf(const std::string& endpoint) {
  const nlohmann::json types = nlohmann::json::array({kDocumentType});
  if (endpoint == "parsers")
    return {std::string(kParserName) + "\n",
            {{"name", kParserName}, {"composite", false}, {"decorated", false}}};
  if (endpoint == "parsers/details") {
    return {std::string(kParserName) + "\n\t" + kDocumentType + "\n",
            {{"name", kParserName},
             {"composite", false},
             {"decorated", false},
             {"supportedTypes", types}}};
  }
  if (endpoint == "detectors")
    return {std::string(kDetectorName) + "\n", {{"name", kDetectorName}, {"composite", false}}};
  // What remains is "mime-types", reached without a test: an endpoint added to the GET routes
  // without a branch above would be answered with this listing.
  return {
      std::string(kDocumentType) + "\n\tsupertype: " + kOtherType + "\n\tparser: " + kParserName +
          "\n",
      {{kDocumentType,
        {{"alias", nlohmann::json::array()}, {"supertype", kOtherType}, {"parser", kParserName}}}}};
}

// Enough for text between tags, where the listing goes: a<b&c becomes a&lt;b&amp;c. Quotes pass
// unchanged, so the result does not suit an attribute value.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '<') {
      out += "&lt;";
    } else if (ch == '&') {
      out += "&amp;";
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

MHD_Result AnswerListing(MHD_Connection* c, Request* r) {
  const std::string endpoint = r->route.endpoint;
  if (endpoint == "tika") {
    return Send(c, r, 200,
                "owconv " OWCONV_VERSION
                " serve: PUT an OfficeWriter document to /tika for its text\n",
                "text/plain; charset=utf-8");
  }
  const Listing listing = ListingOf(endpoint);
  // The cases are positions in this list, so reordering the types means renumbering them; text, at
  // 0, falls to the default.
  switch (ChooseType(AcceptHeader(c), {"text/plain", "text/html", "application/json"})) {
    case 1:
      return Send(c, r, 200,
                  "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>/" + endpoint +
                      "</title></head><body><pre>" + Escaped(listing.text) +
                      "</pre></body></html>\n",
                  "text/html; charset=utf-8");
    case 2: return Send(c, r, 200, listing.json.dump() + "\n", "application/json; charset=utf-8");
    default: return Send(c, r, 200, listing.text, "text/plain; charset=utf-8");
  }
}

}  // namespace owserve
