// Text that goes into an XML 1.0 member of a package: every character
// escaped that markup gives a meaning to, and none written that XML 1.0
// forbids (a control other than tab, newline and return, U+FFFE, U+FFFF,
// bytes that are not UTF-8): those become U+FFFD, so that the reader keeps
// the text's length and shows where something was.
#ifndef VUDIR_HOST_CONVERT_WRITERS_XML_OUT_H
#define VUDIR_HOST_CONVERT_WRITERS_XML_OUT_H

#include <string>
#include <string_view>

namespace vwconvert {

// The escape of an ASCII character in text or in an attribute value in
// double quotes, or an empty view for a character that stands as it is.
std::string_view XmlEscape(char c);

// Appends `text`, taken as UTF-8, escaped.
void AppendXml(std::string* out, std::string_view text);

}  // namespace vwconvert

#endif
