// A file name as it goes into a document: names are bytes, and a page or
// a JSON string needs valid UTF-8 that shows no control character raw.
#ifndef VUDIR_HOST_CONVERT_NAMES_H
#define VUDIR_HOST_CONVERT_NAMES_H

#include <string>
#include <string_view>

namespace vwconvert {

// Bytes that are not UTF-8 become U+FFFD; a C0 control character or DEL
// becomes its picture (U+2400 to U+2421), a C1 control U+FFFD.
std::string PrintableName(std::string_view name);

}  // namespace vwconvert

#endif
