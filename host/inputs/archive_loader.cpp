// ArchivesSupported, ReadArchive and WhyReadFailed for the program or
// library: the reader itself is loaded the first time it is asked for
// (archive_module.h).
#include <dlfcn.h>

#include <mutex>

#include "archive_module.h"
#include "archive_reader.h"
#include "host/engine/private_dir.h"

namespace vwinputs {
namespace {

struct Loaded {
  const ArchiveModule* module = nullptr;
  std::string why;  // why it did not load
};

const Loaded& Load() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
#ifndef VWINPUTS_HAVE_LIBARCHIVE
    loaded.why = "this build reads no archives (it was made without libarchive)";
#else
    const std::string path = vwengine::PrivateFilePath(kArchiveModuleFile);
    // Kept loaded for the process: members' read functions point into it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = handle ? reinterpret_cast<const ArchiveModule* (*)()>(
                                    dlsym(handle, kArchiveModuleEntry))
                              : nullptr;
    const ArchiveModule* module = entry ? entry() : nullptr;
    if (module != nullptr && module->size == sizeof(ArchiveModule)) {
      loaded.module = module;
    } else {
      const char* error = dlerror();
      loaded.why = "cannot load " + path + (error ? std::string(": ") + error : "");
    }
#endif
  });
  return loaded;
}

}  // namespace

bool ArchivesSupported() {
  return Load().module != nullptr;
}

std::string ReadArchive(int fd, const std::string& name, const ArchiveRules& rules,
                        MemberVisitor& visitor) {
  const Loaded& loaded = Load();
  if (loaded.module == nullptr) return loaded.why;
  return loaded.module->readArchive(fd, name, rules, visitor);
}

std::string WhyReadFailed(void* context) {
  const Loaded& loaded = Load();
  return loaded.module != nullptr ? loaded.module->whyReadFailed(context) : "";
}

}  // namespace vwinputs
