// The page for people that GET / serves, and the two files it loads: the
// files in page/, built into the program so the server needs no files of
// its own at run time.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_PAGE_H
#define VUDIR_TOOLS_OWCONV_SERVE_PAGE_H

#include <string_view>

namespace owserve {

struct PageFile {
  std::string_view path;
  std::string_view type;
  std::string_view body;
};

// The file served at `path`, or null.
const PageFile* FindPageFile(std::string_view path);

// Nothing but our own script and style sheet; the result frame is
// sandboxed without scripts. The HTML view's style elements are allowed
// by their hashes, put between the two halves (serve.cpp), and its
// per-paragraph style attributes as such: with every fetch refused, an
// attribute's style can load nothing.
inline constexpr char kPagePolicyBefore[] =
    "default-src 'none'; script-src 'self'; style-src 'self'";
inline constexpr char kPagePolicyAfter[] =
    "; style-src-attr 'unsafe-inline'; connect-src 'self'; frame-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace owserve

#endif
