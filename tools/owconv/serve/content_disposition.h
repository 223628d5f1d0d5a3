// The file name a client gives its document in a Content-Disposition
// (the request's header or a form part's): a name for the answer and its
// metadata, kept as data and never opened as a path.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_CONTENT_DISPOSITION_H
#define VUDIR_TOOLS_OWCONV_SERVE_CONTENT_DISPOSITION_H

#include <optional>
#include <string>
#include <string_view>

namespace owserve {

// The `filename*` (percent-encoded UTF-8 or Latin-1, which wins where
// both are given: it is the one that can say every name) or else the
// `filename` of a Content-Disposition value; none when it gives neither
// or only ones it cannot read.
std::optional<std::string> DispositionFileName(std::string_view value);

// Why a name that a client sends cannot be taken (a NUL, which ends the
// name for every C reader after us, or a `..` segment, which climbs out
// of wherever a careless reader puts it); null when it can.
const char* NameRefusal(std::string_view name);

}  // namespace owserve

#endif
