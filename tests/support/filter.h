// The built filter as a host engine meets it: loaded with dlopen and known
// only through its exported names.
//
//   const vwtest::Filter& f = vwtest::TheFilter();
//   VwProc* proc = f.VwAllocProc();
//
// Every member carries the type of the export it stands for. A name the
// library does not export (yet) is null; tests that need it check first,
// e.g. with VWTEST_REQUIRE(f, VwStreamRead).
#ifndef VUDIR_TESTS_SUPPORT_FILTER_H
#define VUDIR_TESTS_SUPPORT_FILTER_H

#include <string>
#include <vector>

#include "frame/vudir_ev.h"

namespace vwtest {

// clang-format off
#define VWTEST_FILTER_FUNCTIONS(X) \
  X(VwGetRtns) \
  X(VwGetInfo) \
  X(VwAllocProc) \
  X(VwFreeProc) \
  X(VwSetUser) \
  X(VwSetSoRtn) \
  X(SODummy) \
  X(VwLocalUp) \
  X(VwLocalDown) \
  X(VwStreamOpen) \
  X(VwStreamSection) \
  X(VwStreamRead) \
  X(VwStreamTell) \
  X(VwStreamSeek) \
  X(VwGetData) \
  X(VwSetData) \
  X(VwStreamClose) \
  X(VwStreamReadRecord) \
  X(VwDoSpecial) \
  X(VwGetSectionDataFunc) \
  X(VwSetSectionDataFunc)
// clang-format on

#define VWTEST_FILTER_DATA(X) X(VwOwOverlayId) X(version)

class Filter {
 public:
  // Loads the library at `path` with RTLD_NOW | RTLD_LOCAL; a failure is
  // reported to the running test and leaves every member null.
  explicit Filter(const std::string& path);
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  // Any symbol by name, null when the library does not export it.
  void* Symbol(const char* name) const;
  // The names of this class that the library does not export.
  std::vector<std::string> Missing() const;

#define VWTEST_MEMBER(name) decltype(&::name) name = nullptr;
  VWTEST_FILTER_FUNCTIONS(VWTEST_MEMBER)
  // Data: VwOwOverlayId points at the record, version at the exported
  // pointer (so *version is the address the filter stores).
  VWTEST_FILTER_DATA(VWTEST_MEMBER)
#undef VWTEST_MEMBER

 private:
  void* handle_ = nullptr;
};

// Path of the library this build produced, or of the one VUDIR_TEST_FILTER
// names (an installed copy).
const char* FilterPath();

// One loaded copy per process, never unloaded.
const Filter& TheFilter();

}  // namespace vwtest

// Skips the current test while the filter lacks an export.
#define VWTEST_REQUIRE(filter, name) \
  if ((filter).name == nullptr) GTEST_SKIP() << #name " is not exported yet"

#endif
