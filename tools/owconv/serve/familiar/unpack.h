// /unpack/all's answer: an archive of the document's metadata
// (__METADATA__, one "key","value" line per field) and its text
// (__TEXT__), a tar or, when the client asks so, a ZIP.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_UNPACK_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_UNPACK_H

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace owserve {

// The archive's bytes; none where this build has no archive writer.
std::optional<std::string> UnpackArchive(const nlohmann::json& metadata, const std::string& text,
                                         bool zip);

// The metadata as __METADATA__ holds it.
std::string MetadataLines(const nlohmann::json& metadata);

}  // namespace owserve

#endif
