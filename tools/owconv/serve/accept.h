// Choosing an answer's media type from a request's Accept header, with its
// q-values: a type the client weighs at q=0 is one it refuses, however
// early it is named.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_ACCEPT_H
#define VUDIR_TOOLS_OWCONV_SERVE_ACCEPT_H

#include <stddef.h>

#include <string_view>
#include <vector>

namespace owserve {

// The index in `offered` (types such as "text/html", lower case) of the
// one the client weighs most. Each offered type takes the weight of the
// most specific range that covers it (type/subtype, then type/*, then
// */*); among equal weights the more specific match wins, then the range
// the client named first, then the earlier offer. Without the header, or
// when it accepts none of them, the first offer: the header may then be
// disregarded, and a client that names only types we lack still gets an
// answer.
size_t ChooseType(std::string_view accept, const std::vector<std::string_view>& offered);

}  // namespace owserve

#endif
