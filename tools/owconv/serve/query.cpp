#include "serve/query.h"

#include <string>
#include <string_view>

#include "serve/http.h"

namespace owserve {
namespace {

// A field's refusal as the query says it: the field's name in front, as
// owconv puts its option's, but for a field whose refusals name it.
vwrequest::Refusal Said(std::string_view field, vwrequest::Refusal why) {
  if (why.empty() || vwrequest::SaysItsField(field)) return why;
  return std::string(field) + ": " + why;
}

}  // namespace

vwrequest::Refusal ReadQuery(MHD_Connection* c, Request* r) {
  // Each value goes to its parser whole, NUL bytes and all: text%00html
  // is no format.
  vwrequest::ConversionRequest& request = r->request;
  // The format by the names /convert takes: the index has /index.
  if (const auto format = QueryValue(c, "format")) {
    if (vwrequest::Refusal why = vwrequest::ParseFormat(*format, &request.format); !why.empty())
      return why;
  }
  for (const char* field : {"encoding", "layout", "from", "paper"}) {
    if (const auto value = QueryValue(c, field)) {
      if (vwrequest::Refusal why = Said(field, vwrequest::SetField(&request, field, *value));
          !why.empty())
        return why;
    }
  }
  // A family for each font number the query names.
  for (std::string_view font : QueryValues(c, "font")) {
    if (vwrequest::Refusal why = Said("font", vwrequest::SetField(&request, "font", font));
        !why.empty())
      return why;
  }
  // Whether a long answer streams is the service's own.
  bool streams = true;
  if (const auto stream = QueryValue(c, "stream")) {
    if (vwrequest::Refusal why = Said("stream", vwrequest::ParseFlag(*stream, &streams));
        !why.empty())
      return why;
  }
  if (const auto check = vwrequest::CheckRequest(request)) {
    // "layout applies to text only, not to html"; the format's says what
    // it is about.
    return vwrequest::SaysItsField(check->field) ? check->why
                                                 : std::string(check->field) + " " + check->why;
  }
  r->whole = !streams;
  r->route.format = request.format;
  return {};
}

}  // namespace owserve
