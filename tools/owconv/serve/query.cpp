#include "serve/query.h"

#include <string_view>

#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/engine/save_record.h"
#include "serve/http.h"

namespace owserve {
namespace {

// A value that holds a NUL byte names nothing any of ours can be.
bool Clean(std::string_view value) {
  return value.find('\0') == std::string_view::npos;
}

}  // namespace

const char* ReadQuery(MHD_Connection* c, Request* r) {
  const auto name = QueryValue(c, "format").value_or("text");
  const auto format = Clean(name) ? owconv::FormatNamed(name) : std::nullopt;
  if (!format || (owconv::IsZipFormat(*format) && !owconv::HasZipFormats()) ||
      *format == owconv::Format::kIndex) {
    return owconv::HasZipFormats() ? "format: text, html, json, md, raw, odt or docx"
                                   : "format: text, html, json, md or raw";
  }
  r->route.format = *format;
  if (const auto encoding = QueryValue(c, "encoding")) {
    r->settings.codepage = Clean(*encoding) ? owconv::Codepage::Find(*encoding) : nullptr;
    if (!r->settings.codepage) return "encoding: CP437, CP850, CP1252 or LATIN1";
  }
  // A flag is 0 or 1, nothing else: a value we would read as neither is
  // one the client meant as something.
  const auto flag = [&](const char* key, bool* on) {
    const auto value = QueryValue(c, key);
    if (!value) return true;
    if (*value != "0" && *value != "1") return false;
    *on = *value == "1";
    return true;
  };
  bool streams = true, layout = false;
  if (!flag("stream", &streams)) return "stream: 0 or 1";
  r->whole = !streams;
  if (!flag("layout", &layout)) return "layout: 0 or 1";
  r->settings.layout = layout;
  if (layout && *format != owconv::Format::kText) return "layout=1 is for text only";
  if (const auto from = QueryValue(c, "from")) {
    r->settings.from = Clean(*from) ? vwhost::SaveRecord::FromHex(*from) : std::nullopt;
    if (!r->settings.from) return "from: a record that /index listed";
  }
  return nullptr;
}

}  // namespace owserve
