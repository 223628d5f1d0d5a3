// Who the filter is: the exported identity record, the version marker and
// the answers to the host's information queries.
#include <string.h>

#include "frame/identity.h"

extern "C" {

const VwOverlayIdRecord VwOverlayIdOwn = {VW_FILTER_ID, VW_FILE_TYPE, "OfficeWriter", {}};
// The exported name of the same record. A host linked against the filter
// may hold a copy of it; the filter reads its own.
extern const VwOverlayIdRecord VwOwOverlayId __attribute__((alias("VwOverlayIdOwn")));

namespace {
// A NUL before the marker, so the string `version` points at reads empty.
constexpr char kVersionMarker[30] = "\0KVX_VER=8.5.8.210.2512230113";
static_assert(sizeof kVersionMarker == 30 && kVersionMarker[29] == '\0');
}  // namespace

const char* const version = kVersionMarker;

}  // extern "C"

namespace {

// Fixed when this file is compiled: "Mmm dd yyyy" (a day below 10 is
// padded with a space) and "hh:mm:ss", each with its NUL.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof kBuildDate == VW_INFO_ANSWER_MAX && sizeof kBuildTime == 9);

constexpr uint16_t kSaveSize = VW_SAVE_SIZE;
constexpr uint16_t kDocStateSize = VW_DOCSTATE_SIZE;

void Put16(void* answer, uint16_t v) {
  memcpy(answer, &v, sizeof v);
}
void Put32(void* answer, uint32_t v) {
  memcpy(answer, &v, sizeof v);
}

}  // namespace

extern "C" int32_t VwGetInfo(void* answer, uint16_t query) {
  switch (query) {
    case VW_INFO_SAVE_SIZE: Put16(answer, kSaveSize); return 1;
    case VW_INFO_STATE_SIZE: Put16(answer, kDocStateSize); return 1;
    case VW_INFO_FIXED_3: Put16(answer, VW_INFO_FIXED_3_ANSWER); return 1;
    case VW_INFO_FIXED_4: Put16(answer, VW_INFO_FIXED_4_ANSWER); return 1;
    case VW_INFO_FIXED_5: Put16(answer, VW_INFO_FIXED_5_ANSWER); return 1;
    case VW_INFO_FIXED_6: Put16(answer, VW_INFO_FIXED_6_ANSWER); return 1;
    case VW_INFO_FILTER_ID: Put16(answer, VwOverlayIdOwn.id); return 1;
    case VW_INFO_BUILD_DATE: memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
    case VW_INFO_BUILD_TIME: memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
    case VW_INFO_FIXED_10: Put16(answer, 0); return 1;
    case VW_INFO_FIXED_11: Put16(answer, 0); return 1;
    case VW_INFO_BYTE_ORDER: Put32(answer, VW_INFO_BYTE_ORDER_ANSWER); return 1;
    case VW_INFO_FIXED_13: Put32(answer, 0); return 1;
    default: return 0;
  }
}
