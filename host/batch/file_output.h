// One document converted into a file named by the user. What is there
// already is replaced whole or not at all, and never changed in kind: it
// keeps its permissions, a symbolic link stays a link (the file it points
// to is replaced, as cp does), a device or pipe is written to as it is.
// Where replacing would undo something the user made (a hard link, a
// read-only file), the file is left alone and the document fails, saying
// why. In a batch into a directory, a link or anything but a regular file
// at an output's name is refused instead (ConvertIntoTree).
#ifndef VUDIR_HOST_BATCH_FILE_OUTPUT_H
#define VUDIR_HOST_BATCH_FILE_OUTPUT_H

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "batch_options.h"
#include "host/convert/convert.h"
#include "output_tree.h"

namespace vwbatch {

// Converts `source` (named `input`) into `path`. A new file gets `mode`
// (0666 less the umask). With an `allowance`, the bytes written are taken
// from it, an output that would pass it is not kept (kOutputFailed), and
// neither is one whose stream could not be read to its end.
ConversionResult ConvertToFile(const vwengine::Filter& filter, const ConversionRequest& settings,
                               const std::string& input, vwengine::Source& source,
                               const std::string& path, mode_t mode, uint64_t* allowance = nullptr);

// Converts `source` into `name` in `directory`, an output of a batch
// into a directory, shown as `path`: what is there is replaced only if
// it is a regular file (a link, a FIFO or a device is refused, never
// written through; see output_tree.h), and otherwise as above.
ConversionResult ConvertIntoTree(const vwengine::Filter& filter, const ConversionRequest& settings,
                                 const std::string& input, vwengine::Source& source,
                                 const OutputDirectory& directory, const std::string& name,
                                 const std::string& path, mode_t mode,
                                 uint64_t* allowance = nullptr);

// The directory a file's temporary files go to: the one it is in.
std::string DirectoryOf(const std::string& path);

}  // namespace vwbatch

#endif
