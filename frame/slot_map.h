// Where each output-routine id lives in the instance block's two tables.
#ifndef VUDIR_FRAME_SLOT_MAP_H
#define VUDIR_FRAME_SLOT_MAP_H

#include <stdint.h>

#include "frame/vudir_ev.h"

namespace vw {

struct RoutineSlot {
  int8_t table;  // 0: rtnA, 1: rtnB, -1: the id owns no slot
  uint8_t index;
};

// The map, as runs of ids whose slots rise together with the id.
struct SlotRun {
  uint8_t firstId, lastId, table, firstSlot;
};

inline constexpr SlotRun kSlotRuns[] = {
    {1, 1, 0, 0},      {2, 26, 0, 7},     {27, 30, 0, 34},    {31, 35, 0, 43},    {36, 69, 0, 49},
    {70, 75, 0, 84},   {76, 103, 0, 91},  {104, 104, 0, 48},  {105, 108, 0, 119}, {109, 112, 0, 39},
    {113, 113, 0, 38}, {114, 114, 0, 90}, {115, 118, 0, 123}, {121, 121, 1, 0},   {122, 122, 0, 83},
    {123, 128, 1, 1},  {129, 129, 0, 3},  {130, 130, 1, 7},   {131, 132, 0, 5},   {133, 134, 1, 8},
    {135, 136, 0, 32}, {137, 137, 1, 10}, {138, 139, 0, 1},   {140, 140, 1, 11},  {141, 142, 1, 13},
    {143, 143, 1, 12}, {144, 145, 1, 15}, {146, 146, 0, 4},   {147, 150, 1, 17},
};

// What every slot holds that has no routine of the host's. Taken through
// the exported name, so it is the address the host itself knows SODummy by.
inline VwRoutine DummyRoutine() {
  return reinterpret_cast<VwRoutine>(&SODummy);
}

constexpr RoutineSlot SlotOf(int id) {
  for (const SlotRun& run : kSlotRuns) {
    if (id >= run.firstId && id <= run.lastId) {
      return {static_cast<int8_t>(run.table),
              static_cast<uint8_t>(run.firstSlot + id - run.firstId)};
    }
  }
  return {-1, 0};
}

// The slots of the routines the filter calls.
static_assert(SlotOf(1).table == 0 && SlotOf(1).index == 0);
static_assert(SlotOf(2).index == 7 && SlotOf(5).index == 10 && SlotOf(18).index == 23);
static_assert(SlotOf(20).index == 25 && SlotOf(31).index == 43 && SlotOf(33).index == 45);
static_assert(SlotOf(49).index == 62 && SlotOf(50).index == 63);
static_assert(SlotOf(141).table == 1 && SlotOf(141).index == 13);
static_assert(SlotOf(119).table < 0 && SlotOf(120).table < 0 && SlotOf(0).table < 0);

}  // namespace vw

#endif
