// The encodings a document's 8-bit characters may be in. The table is the
// converter's codepages (host/convert/codepage.h, built from the list in
// host/convert/CMakeLists.txt); this is where every surface reads their
// names, their default and the words that list them.
#ifndef VUDIR_HOST_REQUEST_ENCODINGS_H
#define VUDIR_HOST_REQUEST_ENCODINGS_H

#include <string>
#include <string_view>
#include <vector>

#include "host/convert/codepage.h"

namespace vwrequest {

using Encoding = const vwconvert::Codepage*;

inline constexpr std::string_view kDefaultEncoding = "CP437";

// The encoding `name` names, in any case; null for none.
Encoding EncodingNamed(std::string_view name);
Encoding DefaultEncoding();
// Their names, as the table has them ("CP437", ...).
std::vector<std::string_view> EncodingNames();
// "CP437, CP850, CP1252 or LATIN1".
std::string EncodingChoices();

}  // namespace vwrequest

#endif
