#include "serve/query.h"

#include <string>
#include <string_view>

#include "serve/http.h"

namespace owserve {
namespace {

// The query's value for `key` through `parse`, whole, NUL bytes and all
// (text%00html is no format): why it is refused, or empty, as for a key
// the query does not have.
template <typename Parse>
vwrequest::Refusal Field(MHD_Connection* c, const char* key, Parse parse) {
  const auto value = QueryValue(c, key);
  return value ? parse(*value) : vwrequest::Refusal();
}

// A flag's, a record's and a font's reasons do not say what they are about: the
// field's name goes in front, as owconv puts its option's.
vwrequest::Refusal Named(const char* key, vwrequest::Refusal why) {
  return why.empty() ? why : key + std::string(": ") + why;
}

}  // namespace

vwrequest::Refusal ReadQuery(MHD_Connection* c, Request* r) {
  using V = std::string_view;
  vwrequest::ConversionRequest& request = r->request;
  bool streams = true;
  vwrequest::Refusal why =
      Field(c, "format", [&](V v) { return vwrequest::ParseFormat(v, &request.format); });
  if (why.empty())
    why = Field(c, "encoding", [&](V v) { return vwrequest::ParseEncoding(v, &request.codepage); });
  if (why.empty())
    why =
        Named("stream", Field(c, "stream", [&](V v) { return vwrequest::ParseFlag(v, &streams); }));
  if (why.empty()) {
    why = Named("layout",
                Field(c, "layout", [&](V v) { return vwrequest::ParseFlag(v, &request.layout); }));
  }
  if (why.empty())
    why = Named("from",
                Field(c, "from", [&](V v) { return vwrequest::ParseFrom(v, &request.from); }));
  for (std::string_view font : QueryValues(c, "font")) {
    if (!why.empty()) break;
    why = Named("font", vwrequest::ParseFont(font, &request.fonts));
  }
  if (!why.empty()) return why;
  if (const auto check = vwrequest::CheckRequest(request)) {
    // "layout applies to text only, not to html"; the format's says what
    // it is about.
    return check->field == "format" ? check->why : std::string(check->field) + " " + check->why;
  }
  r->whole = !streams;
  r->route.format = request.format;
  return {};
}

}  // namespace owserve
