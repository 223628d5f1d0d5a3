#include "host/engine/private_dir.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

namespace vwengine {
namespace {

constexpr char kPrivateDir[] = "vudir";

}  // namespace

std::string PrivateFilePath(const char* file) {
  // Linked into a program in bin/, into the library in lib/, or into a
  // program of ours in lib/vudir/ itself (owconv-serve).
  // The loader names every library by its path and the program by an
  // empty name, for which the kernel knows the path.
  Dl_info self{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&PrivateFilePath), &self, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return file;
  }
  const char* name =
      map->l_name != nullptr && map->l_name[0] != '\0' ? map->l_name : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return file;
  const std::string module = resolved;
  const std::string dir = module.substr(0, module.rfind('/'));
  const std::string beside = dir + "/" + kPrivateDir + "/" + file;
  if (access(beside.c_str(), F_OK) == 0) return beside;
  const std::string here = dir + "/" + file;
  if (access(here.c_str(), F_OK) == 0) return here;
  return dir + "/../lib/" + kPrivateDir + "/" + file;
}

}  // namespace vwengine
