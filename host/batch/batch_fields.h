// The batch's own settings, apart from the conversion's: each by the name
// of owconv's flag for it, its value as the flag takes it, through one
// parser per field. owconv's command line and the C library's batch
// handle both set them here, so that a value is taken or refused the
// same way, in the same words, on both.
#ifndef VUDIR_HOST_BATCH_BATCH_FIELDS_H
#define VUDIR_HOST_BATCH_BATCH_FIELDS_H

#include <string>
#include <string_view>

#include "batch_options.h"

namespace vwbatch {

// Sets the field `name` ("recursive", "follow", "include", "exclude",
// "journal", "max-output", "max-depth", "progress", "names", "jobs") from
// `text`;
// a flag takes none. Empty, or why the value is refused, as owconv says
// it ("invalid --max-output: 'lots' (bytes, ...)"); the options are left
// as they were then. "unknown option 'NAME'" for a name not among them.
std::string SetBatchField(Options* options, std::string_view name, std::string_view text = {});
// The same for those of a walk: all but "jobs".
std::string SetTreeField(TreeOptions* tree, std::string_view name, std::string_view text = {});

// Why the batch's settings do not go together: a tree batch without an
// output directory, or with an input it cannot walk; empty when they do.
std::string CheckTreeFields(const TreeOptions& tree, const std::string& output,
                            const std::vector<std::string>& inputs);

}  // namespace vwbatch

#endif
