// Reading archives needs libarchive, and through it a dozen more
// libraries; most runs read no archive, so the reader is a module of its
// own in lib/vudir/, loaded the first time a run meets an archive
// (archive_loader.cpp). This is what the module hands its loader.
#ifndef VUDIR_HOST_INPUTS_ARCHIVE_MODULE_H
#define VUDIR_HOST_INPUTS_ARCHIVE_MODULE_H

#include <stdint.h>

#include <string>

#include "archive_reader.h"

namespace vwinputs {

inline constexpr char kArchiveModuleFile[] = "libvwarchives.so";
inline constexpr char kArchiveModuleEntry[] = "vwinputs_archive_module";

// Built by the same compiler in the same build as its loader, so C++ types
// may cross; `size` still tells a stale module from a current one.
struct ArchiveModule {
  uint32_t size;
  std::string (*readArchive)(int fd, const std::string& name, const ArchiveRules& rules,
                             MemberVisitor& visitor);
  std::string (*whyReadFailed)(void* context);
};

}  // namespace vwinputs

#endif
