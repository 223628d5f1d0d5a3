// How the inputs of a walk are named: a file by its path relative to the
// root it was found under, a member of an archive as if the archive were
// a directory, and each output as that name under the output directory
// with the format's extension in place of the input's.
#ifndef VUDIR_HOST_INPUTS_NAMES_H
#define VUDIR_HOST_INPUTS_NAMES_H

#include <string>
#include <string_view>
#include <vector>

namespace vwinputs {

// A member's stored name made fit to place under a directory: leading
// slashes, empty and "." components dropped, control characters
// replaced by '_'. A name with a ".." component, or nothing left, comes
// back empty with `why` said: no member may reach outside its archive.
std::string SafeMemberName(std::string_view stored, std::string* why);

// "a/b.ow" with ".txt" gives "a/b.txt"; a name without an extension (or
// only a leading dot) keeps it whole.
std::string OutputRelative(std::string_view relative, std::string_view extension);

// Whether any glob matches `relative`: a glob with a slash is matched
// against the whole relative name, one without against its last
// component (as fnmatch, with * not crossing a slash).
bool AnyGlobMatches(const std::vector<std::string>& globs, std::string_view relative);

// `text` as valid UTF-8 where it is, otherwise with every byte outside a
// valid sequence (and the backslash) as \xHH: reversible, so two
// different names never become one.
std::string EscapedUtf8(std::string_view text);
// The bytes that EscapedUtf8 made `escaped` of.
std::string UnescapedUtf8(std::string_view escaped);

}  // namespace vwinputs

#endif
