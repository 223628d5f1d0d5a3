// A loaded filter library, checked to be the OfficeWriter filter this
// engine was written for before any of its entry points is used.
#ifndef VUDIR_HOST_ENGINE_FILTER_H
#define VUDIR_HOST_ENGINE_FILTER_H

#include <stdint.h>

#include <memory>
#include <string>

#include "frame/vudir_ev.h"
#include "host/kit/loader.h"

namespace vwengine {

struct FilterIdentity {
  std::string path;
  uint16_t id = 0;
  std::string format;      // from the identity record
  std::string buildDate;   // "Mmm dd yyyy"
  std::string buildTime;   // "hh:mm:ss"
  uint16_t saveSize = 0;   // bytes of the save record
  uint16_t stateSize = 0;  // bytes of the document state
};

class Filter {
 public:
  // Loads the library at `path` and checks its identity; on failure returns
  // null and says why in `error` (without the path).
  static std::unique_ptr<Filter> Load(const std::string& path, std::string* error);
  ~Filter();
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  const VwRtns& Rtns() const { return rtns_; }
  const FilterIdentity& Identity() const { return identity_; }

 private:
  Filter() = default;

  vwkit::FilterLibrary library_;
  VwRtns rtns_{};
  FilterIdentity identity_;
};

// Where an installed or built engine finds its filter: lib/vudir/vudir_ev.so
// of the tree that holds the program or library the engine is linked into.
std::string DefaultFilterPath();

// Host option 112: the filter's read buffer in KiB, taken at the next
// VwLocalUp. Returns false when the option service refuses the value.
bool SetReadBufferKiB(uint32_t kib);

}  // namespace vwengine

#endif
