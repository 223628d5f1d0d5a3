// Where the engine's private files are: lib/vudir/ of the tree that holds
// the program or library this code is linked into, so the tree can move
// as a whole. The filter and the modules loaded when a run first needs
// them (archives) are found the same way.
#ifndef VUDIR_HOST_ENGINE_PRIVATE_DIR_H
#define VUDIR_HOST_ENGINE_PRIVATE_DIR_H

#include <string>

namespace vwengine {

// The path of `file` in lib/vudir/; `file` itself, left to the loader's
// search path, when this code cannot tell where it was loaded from.
std::string PrivateFilePath(const char* file);

}  // namespace vwengine

#endif
