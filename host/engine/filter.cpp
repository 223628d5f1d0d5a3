/*
 * Loads a filter library and hands it out only once its own answers match what the engine expects.
 * Load() opens the library, fills the entry table and passes both to Check(), which finds the
 * table complete before calling through it, then compares id, record sizes and format name. A
 * Filter owns its library from the moment it is filled in, so a failed check closes the library
 * again on return.
 */
#include "host/engine/filter.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/engine/private_dir.h"
#include "host/services/services.h"

namespace vwengine {

namespace {

constexpr uint16_t kExpectedId = VW_FILTER_ID;
constexpr char kFilterFile[] = "vudir_ev.so";
constexpr char kExpectedFormat[] = "OfficeWriter";

uint16_t Info16(const VwRtns& rtns, uint16_t query, bool* answered) {
  // Zeroed so that the value is defined even when the query is refused; callers go by `answered`.
  uint8_t answer[16] = {};
  *answered = rtns.getInfo(answer, query) == 1;
  uint16_t value;
  memcpy(&value, answer, sizeof value);
  return value;
}

std::string InfoText(const VwRtns& rtns, uint16_t query) {
  char answer[16] = {};
  if (rtns.getInfo(answer, query) != 1) return {};
  // Cuts the text at 15 characters, so that a reply filling all 16 bytes still ends in a
  // terminator.
  answer[sizeof answer - 1] = '\0';
  return answer;
}

// Every entry point the engine calls; a table with a hole is not usable.
bool TableComplete(const VwRtns& r) {
  return r.streamOpen && r.streamSection && r.streamRead && r.streamTell && r.streamSeek &&
         r.getInfo && r.getData && r.setData && r.localUp && r.localDown && r.allocProc &&
         r.freeProc && r.setUser && r.setSoRtn;
}

// Checks what the library says about itself against what this engine
// drives; returns an empty string when it is the expected filter.
std::string Check(const VwRtns& rtns, const VwOverlayIdRecord* overlay, FilterIdentity* id) {
  // This comes first because the queries below go through getInfo, which is null in some
  // incomplete tables.
  if (!TableComplete(rtns)) return "is not a document filter: its entry table has gaps";
  bool ok = false;
  id->id = Info16(rtns, VW_INFO_FILTER_ID, &ok);
  if (!ok) return "is not a document filter: it does not tell its id";
  if (id->id != kExpectedId) {
    return "is filter " + std::to_string(id->id) + ", not the OfficeWriter filter (" +
           std::to_string(kExpectedId) + ")";
  }
  id->saveSize = Info16(rtns, VW_INFO_SAVE_SIZE, &ok);
  // A refused query and a wrong size share one message. The size must match exactly, because
  // SaveRecord gives getData a fixed array of VW_SAVE_SIZE bytes to fill.
  if (!ok || id->saveSize != VW_SAVE_SIZE) {
    return "keeps a save record of " + std::to_string(id->saveSize) + " bytes, not " +
           std::to_string(VW_SAVE_SIZE);
  }
  id->stateSize = Info16(rtns, VW_INFO_STATE_SIZE, &ok);
  if (!ok || id->stateSize != VW_DOCSTATE_SIZE) {
    return "keeps a document state of " + std::to_string(id->stateSize) + " bytes, not " +
           std::to_string(VW_DOCSTATE_SIZE);
  }
  if (overlay == nullptr) return "is not a document filter: it has no identity record";
  // The name may fill its whole array without a terminator, so the array's size bounds the search.
  id->format.assign(overlay->name, strnlen(overlay->name, sizeof overlay->name));
  if (id->format != kExpectedFormat) return "reads \"" + id->format + "\", not OfficeWriter";
  id->buildDate = InfoText(rtns, VW_INFO_BUILD_DATE);
  id->buildTime = InfoText(rtns, VW_INFO_BUILD_TIME);
  return {};
}

}  // namespace

std::unique_ptr<Filter> Filter::Load(const std::string& path, std::string* error) {
  vwkit::FilterLibrary lib;
  const char* why = nullptr;
  switch (vwkit::OpenFilter(path.c_str(), &lib, &why)) {
    case vwkit::LoadResult::kCannotLoad:
      *error = std::string("cannot load the filter: ") + why;
      return nullptr;
    case vwkit::LoadResult::kNoGetRtns:
      *error = "is not a document filter: it has no VwGetRtns";
      return nullptr;
    case vwkit::LoadResult::kLoaded: break;
  }
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<Filter> filter(new Filter);
  filter->library_ = lib;
  filter->identity_.path = path;
  vwkit::FillRtns(lib, &filter->rtns_);
  *error = Check(filter->rtns_, lib.identity, &filter->identity_);
  if (!error->empty()) return nullptr;
  return filter;
}

Filter::~Filter() {
  vwkit::CloseFilter(&library_);
}

std::string DefaultFilterPath() {
  return PrivateFilePath(kFilterFile);
}

bool SetReadBufferKiB(uint32_t kib) {
  return UTSetGlobalOption(VW_OPTION_BUFFER_KB, &kib, sizeof kib) == 0;
}

}  // namespace vwengine
