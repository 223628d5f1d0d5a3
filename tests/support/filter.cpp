#include "tests/support/filter.h"

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <cstdlib>

#include "tests/support/host_services.h"

namespace vwtest {

Filter::Filter(const std::string& path) {
  // Binding the filter must find this executable's services: touching them
  // here keeps them in every executable that loads the filter.
  HostMemory::Get();
  HostOptions::Get();
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    ADD_FAILURE() << "cannot load " << path << ": " << (why ? why : "?");
    return;
  }
#define VWTEST_RESOLVE(name) name = reinterpret_cast<decltype(name)>(Symbol(#name));
  VWTEST_FILTER_FUNCTIONS(VWTEST_RESOLVE)
  VWTEST_FILTER_DATA(VWTEST_RESOLVE)
#undef VWTEST_RESOLVE
}

Filter::~Filter() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* Filter::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

std::vector<std::string> Filter::Missing() const {
  std::vector<std::string> missing;
#define VWTEST_CHECK(name) \
  if (name == nullptr) missing.push_back(#name);
  VWTEST_FILTER_FUNCTIONS(VWTEST_CHECK)
  VWTEST_FILTER_DATA(VWTEST_CHECK)
#undef VWTEST_CHECK
  return missing;
}

const char* FilterPath() {
  // The acceptance tests also check a filter as a package installed it
  // (stripped, in its own tree): packaging/arm64_root.sh names that one.
  const char* installed = std::getenv("VUDIR_TEST_FILTER");
  return installed != nullptr && *installed != '\0' ? installed : VUDIR_FILTER_PATH;
}

const Filter& TheFilter() {
  static Filter* filter = new Filter(FilterPath());  // outlives every test, never unloaded
  return *filter;
}

}  // namespace vwtest
