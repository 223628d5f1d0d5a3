// The parameters of a header's value (`type; name=value; name="value"`),
// as Content-Type and Content-Disposition carry them.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_HEADER_PARAMETERS_H
#define VUDIR_TOOLS_OWCONV_SERVE_HEADER_PARAMETERS_H

#include <functional>
#include <string>
#include <string_view>

namespace owserve {

// Calls `each` with every parameter's name (as sent) and value (a quoted
// one unquoted) in order, up to the first that does not parse.
void ForEachParameter(std::string_view value,
                      const std::function<void(std::string_view name, std::string value)>& each);

}  // namespace owserve

#endif
