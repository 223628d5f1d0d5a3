// The host's output routines, named and typed, and their installation in
// an instance. The filter keeps each routine in one untyped slot and calls
// it through the type of its id; naming them here lets the compiler check
// every routine against that type once, where the table is made.
//
//   vwkit::InstallRoutines(rtns, proc,
//                          vwkit::MakeRoutineTable({.ch = &MyChar, .brk = &MyBreak}),
//                          user1, user2);
//
// Relies on: the filter's VwSetSoRtn and VwSetUser from the entry table.
// Guarantees: no allocation, no exceptions; a routine left null is not
// installed, so the filter's SODummy stays in its slot.
#ifndef VUDIR_HOST_KIT_ROUTINES_H
#define VUDIR_HOST_KIT_ROUTINES_H

#include <stddef.h>
#include <stdint.h>

#include <array>

#include "frame/vudir_ev.h"

namespace vwkit {

struct OutputRoutines {
  SOEmitCharFn ch = nullptr;
  SOEmitSpecialCharFn special = nullptr;
  SOEmitCharHeightFn height = nullptr;
  SOEmitTabStopFn tabStop = nullptr;
  SOEmitBreakFn brk = nullptr;
  SOEmitSectionFn section = nullptr;
  SOAbortFn abort = nullptr;
  SOEmitFontFn font = nullptr;
  SOEmitSpacingFn spacing = nullptr;
  SOEmitRegionBeginFn regionBegin = nullptr;
  SOEmitRegionEndFn regionEnd = nullptr;
  SOEmitPropertyFn property = nullptr;
};

struct RoutineEntry {
  int16_t id;
  VwRoutine routine;  // null: not installed
};

using RoutineTable = std::array<RoutineEntry, VW_SO_FILTER_CALLS>;

// Every routine the filter calls, by id, in the order of the ids.
RoutineTable MakeRoutineTable(const OutputRoutines& routines);

// VwSetSoRtn for each entry that has a routine, then VwSetUser.
void InstallRoutines(const VwRtns& rtns, VwProc* proc, const RoutineTable& table, uint64_t user1,
                     uint64_t user2);

}  // namespace vwkit

#endif
