// The names the familiar API's answers give our one type, its parser and
// detector, and the parser of whatever is no document of ours: the
// listings and every metadata object read them here.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_NAMES_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_NAMES_H

namespace owserve {

inline constexpr char kDocumentType[] = "application/x-officewriter";
inline constexpr char kOtherType[] = "application/octet-stream";
inline constexpr char kParserName[] = "owconv.OfficeWriterParser";
inline constexpr char kEmptyParserName[] = "owconv.EmptyParser";
inline constexpr char kDetectorName[] = "owconv.OfficeWriterDetector";

}  // namespace owserve

#endif
