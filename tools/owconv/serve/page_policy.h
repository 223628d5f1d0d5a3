// The Content-Security-Policy the page is served with.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_PAGE_POLICY_H
#define VUDIR_TOOLS_OWCONV_SERVE_PAGE_POLICY_H

#include <string>

namespace owserve {

// The page's policy: nothing but our own script and style sheet, and the
// style elements of the HTML view by their hashes, so that a result
// rendered in the frame (which inherits the policy) keeps its looks
// while no inline script may run.
std::string PagePolicy();

}  // namespace owserve

#endif
