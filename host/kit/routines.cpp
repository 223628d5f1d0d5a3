/*
 * Turns the typed routines into pairs of id and untyped pointer, then passes those that are set,
 * and the two user values, to the filter's entry points for one instance.
 */
#include "host/kit/routines.h"

namespace vwkit {

namespace {

template <typename Fn>
VwRoutine Untyped(Fn fn) {
  // The type is lost here, and a call is defined only through the original type, so each id below
  // must stand beside the member of its own type.
  return reinterpret_cast<VwRoutine>(fn);
}

}  // namespace

RoutineTable MakeRoutineTable(const OutputRoutines& r) {
  return {{{VW_SO_CHAR, Untyped(r.ch)},
           {VW_SO_SPECIAL_CHAR, Untyped(r.special)},
           {VW_SO_CHAR_HEIGHT, Untyped(r.height)},
           {VW_SO_TAB_STOP, Untyped(r.tabStop)},
           {VW_SO_BREAK, Untyped(r.brk)},
           {VW_SO_SECTION, Untyped(r.section)},
           {VW_SO_ABORT, Untyped(r.abort)},
           {VW_SO_FONT, Untyped(r.font)},
           {VW_SO_SPACING, Untyped(r.spacing)},
           {VW_SO_REGION_BEGIN, Untyped(r.regionBegin)},
           {VW_SO_REGION_END, Untyped(r.regionEnd)},
           {VW_SO_PROPERTY, Untyped(r.property)}}};
}

void InstallRoutines(const VwRtns& rtns, VwProc* proc, const RoutineTable& table, uint64_t user1,
                     uint64_t user2) {
  for (const RoutineEntry& entry : table) {
    if (entry.routine != nullptr) rtns.setSoRtn(entry.id, entry.routine, proc);
  }
  rtns.setUser(user1, user2, proc);
}

}  // namespace vwkit
