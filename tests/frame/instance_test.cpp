// The instance block through the library's exports: allocation and release
// through the host's memory, the routine slots, the user values and the
// slot half of VwLocalUp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "tests/support/vwtest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vwtest::HostMemory;
using vwtest::HostOptions;
using vwtest::MemoryFile;
using vwtest::TheFilter;

// Where each routine id lives, as the host knows it: runs of ids whose
// slots rise with the id. Table 0 is rtnA, 1 is rtnB.
struct SlotRow {
  // Both ends of the id run are inclusive, and firstSlot is the slot of firstId.
  int firstId, lastId, table, firstSlot;
};
// The rows cover ids 1 to 150 except 119 and 120, which own no slot. Together they name 148 slots,
// 127 in rtnA and 21 in rtnB, with none named twice.
constexpr SlotRow kSlotMap[] = {
    {1, 1, 0, 0},      {2, 26, 0, 7},     {27, 30, 0, 34},    {31, 35, 0, 43},    {36, 69, 0, 49},
    {70, 75, 0, 84},   {76, 103, 0, 91},  {104, 104, 0, 48},  {105, 108, 0, 119}, {109, 112, 0, 39},
    {113, 113, 0, 38}, {114, 114, 0, 90}, {115, 118, 0, 123}, {121, 121, 1, 0},   {122, 122, 0, 83},
    {123, 128, 1, 1},  {129, 129, 0, 3},  {130, 130, 1, 7},   {131, 132, 0, 5},   {133, 134, 1, 8},
    {135, 136, 0, 32}, {137, 137, 1, 10}, {138, 139, 0, 1},   {140, 140, 1, 11},  {141, 142, 1, 13},
    {143, 143, 1, 12}, {144, 145, 1, 15}, {146, 146, 0, 4},   {147, 150, 1, 17},
};

// Offset in VwProc of the slot that owns `id`, or 0 for none.
size_t SlotOffset(int id) {
  // Zero can stand for "no slot" only as long as rtnA does not begin at offset 0 of VwProc,
  // because id 1 owns rtnA[0].
  for (const SlotRow& row : kSlotMap) {
    if (id < row.firstId || id > row.lastId) continue;
    // The distance from the start of the run is added to its first slot: id 20 falls in the run 2
    // to 26, so it gets rtnA[7 + 20 - 2], which is rtnA[25]. Id 142 gets rtnB[13 + 142 - 141],
    // which is rtnB[14].
    const size_t slot = static_cast<size_t>(row.firstSlot + id - row.firstId);
    return (row.table == 0 ? offsetof(VwProc, rtnA) : offsetof(VwProc, rtnB)) +
           slot * sizeof(VwRoutine);
  }
  return 0;
}

// One routine of its own per id.
template <int N>
int32_t Distinct() {
  // Returning N gives each instantiation a body of its own, so even a linker that merges identical
  // functions keeps their addresses apart. The tests tell routines apart by address alone.
  return N;
}
template <size_t... I>
std::array<VwRoutine, sizeof...(I)> MakeDistinct(std::index_sequence<I...>) {
  return {reinterpret_cast<VwRoutine>(&Distinct<static_cast<int>(I)>)...};
}
// Indexes 0 to 151: one past the last mapped id, so that kDistinct[id + 1] exists for id 150 and
// 151 can serve as a routine no valid id ever installs.
const std::array<VwRoutine, 152> kDistinct = MakeDistinct(std::make_index_sequence<152>());

using Snapshot = std::vector<uint8_t>;
// Copies the raw object, gaps between the tables included, so a stray write anywhere in the block
// shows up in a comparison.
Snapshot Bytes(const VwProc* proc) {
  const auto* p = reinterpret_cast<const uint8_t*>(proc);
  return Snapshot(p, p + sizeof *proc);
}
// Offsets of the 8-byte words that differ.
std::vector<size_t> ChangedWords(const Snapshot& a, const Snapshot& b) {
  std::vector<size_t> changed;
  // Steps in whole words, which needs both snapshots to be of equal length and a multiple of 8, as
  // the 1512-byte block is (189 words). Slots are one word each, so a changed offset compares
  // directly with SlotOffset.
  for (size_t off = 0; off < a.size(); off += 8) {
    if (memcmp(&a[off], &b[off], 8) != 0) changed.push_back(off);
  }
  return changed;
}
// Reads a slot by its byte offset, so a test can check what SlotOffset predicts without naming the
// table or index.
VwRoutine WordAt(const VwProc* proc, size_t offset) {
  VwRoutine r;
  memcpy(&r, reinterpret_cast<const uint8_t*>(proc) + offset, sizeof r);
  return r;
}
// Joins the two tables and leaves out the unused words that lie between them in the block.
std::vector<VwRoutine> AllSlots(const VwProc* proc) {
  std::vector<VwRoutine> slots(proc->rtnA, proc->rtnA + VW_RTN_A_SLOTS);
  slots.insert(slots.end(), proc->rtnB, proc->rtnB + VW_RTN_B_SLOTS);
  return slots;
}
VwRoutine Dummy() {
  return reinterpret_cast<VwRoutine>(TheFilter().SODummy);
}

// A block with a reader, as after VwLocalUp; released when it goes.
class Block : public ::testing::Test {
 protected:
  // The block has to exist before VwLocalUp, which resets its slots. After this every slot holds
  // the dummy and reader_ reads from file_.
  void SetUp() override {
    ASSERT_TRUE(TheFilter().Loaded());
    proc_ = f().VwAllocProc();
    ASSERT_NE(proc_, nullptr);
    f().VwLocalUp(file_.io(), &reader_, proc_);
    ASSERT_NE(reader_, nullptr);
  }
  // GoogleTest runs TearDown even when an assertion in SetUp failed, hence the null checks. The
  // handle count at the end makes every test of this fixture a leak check too.
  void TearDown() override {
    HostIO* io = nullptr;
    if (reader_ != nullptr) f().VwLocalDown(reader_, &io);
    if (proc_ != nullptr) f().VwFreeProc(proc_);
    EXPECT_EQ(HostMemory::Get().LiveHandles(), 0u);
  }
  static const vwtest::Filter& f() { return TheFilter(); }

  MemoryFile file_;
  VwProc* proc_ = nullptr;
  VwReader* reader_ = nullptr;
};

// Routines pile up from id to id instead of being reset, so a call that overwrites the slot of an
// earlier id is caught as a second changed word.
TEST_F(Block, EveryIdFillsItsOwnSlotAndNoOther) {
  for (int id = 1; id <= VW_SO_MAX_ID; ++id) {
    const Snapshot before = Bytes(proc_);
    f().VwSetSoRtn(static_cast<int16_t>(id), kDistinct[id], proc_);
    const std::vector<size_t> changed = ChangedWords(before, Bytes(proc_));
    const size_t slot = SlotOffset(id);
    if (slot == 0) {
      // Reached for 119 and 120, the gap in the map: setting them must leave the whole block as it
      // was.
      EXPECT_THAT(changed, IsEmpty()) << "id " << id;
      continue;
    }
    EXPECT_THAT(changed, ElementsAre(slot)) << "id " << id;
    EXPECT_EQ(WordAt(proc_, slot), kDistinct[id]) << "id " << id;
  }
  // 148 slots, each holding its own id's routine.
  std::vector<VwRoutine> slots = AllSlots(proc_);
  // Sorting puts equal routines side by side, so unique returns the end only if no two slots share
  // one. A count of zero dummies then shows that no slot was left without an id.
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::unique(slots.begin(), slots.end()), slots.end());
  EXPECT_EQ(std::count(slots.begin(), slots.end(), Dummy()), 0);
}

// Block already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class InvalidId : public Block, public ::testing::WithParamInterface<int> {};

TEST_P(InvalidId, ChangesNothing) {
  // Against slots that hold other routines than the dummy, so that a null
  // that reached a slot would show too.
  for (int id = 1; id <= VW_SO_MAX_ID; ++id) {
    f().VwSetSoRtn(static_cast<int16_t>(id), kDistinct[id], proc_);
  }
  const Snapshot before = Bytes(proc_);
  // Routine 151 is in none of the slots at this point, so storing it in any of them would change
  // the snapshot.
  f().VwSetSoRtn(static_cast<int16_t>(GetParam()), kDistinct[151], proc_);
  EXPECT_EQ(Bytes(proc_), before);
  f().VwSetSoRtn(static_cast<int16_t>(GetParam()), nullptr, proc_);
  EXPECT_EQ(Bytes(proc_), before);
}

// 257 and 397 are 1 and 141 once cut to 8 bits.
INSTANTIATE_TEST_SUITE_P(Slots, InvalidId,
                         ::testing::Values(0, -1, 119, 120, 151, 257, 397, -32768, 32767));

// The ids cover both tables and their edges: 1 is rtnA[0], 5 is rtnA[10], 20 is rtnA[25], 141 is
// rtnB[13] and 150 is rtnB[20], the last slot.
TEST_F(Block, NullRoutinePutsTheDummyBack) {
  for (int id : {1, 5, 20, 141, 150}) {
    f().VwSetSoRtn(static_cast<int16_t>(id), kDistinct[id], proc_);
    ASSERT_EQ(WordAt(proc_, SlotOffset(id)), kDistinct[id]);
    f().VwSetSoRtn(static_cast<int16_t>(id), kDistinct[id + 1], proc_);
    EXPECT_EQ(WordAt(proc_, SlotOffset(id)), kDistinct[id + 1]) << "a later call replaces";
    f().VwSetSoRtn(static_cast<int16_t>(id), nullptr, proc_);
    EXPECT_EQ(WordAt(proc_, SlotOffset(id)), Dummy()) << "id " << id;
  }
}

TEST_F(Block, LocalUpResetsEverySlotAndNothingElse) {
  // Fill everything the reset must leave alone with patterns of our own.
  memset(&proc_->docState, 0x5A, sizeof proc_->docState);
  // These words sit between rtnA and rtnB, so a reset that cleared both tables in one sweep would
  // wipe the pattern.
  memset(proc_->unusedWords, 0x6B, sizeof proc_->unusedWords);
  proc_->unusedWord = 0x7C7C7C7C7C7C7C7Cull;
  f().VwSetUser(0x1111222233334444ull, 0x5555666677778888ull, proc_);
  for (int id = 1; id <= VW_SO_MAX_ID; ++id) {
    f().VwSetSoRtn(static_cast<int16_t>(id), kDistinct[id], proc_);
  }
  // Taken once every slot holds a routine other than the dummy, so the reset shows as a change in
  // each slot and any other difference is a fault.
  const Snapshot before = Bytes(proc_);

  // A second reader on the same block; the fixture still owns the first and releases it in
  // TearDown.
  VwReader* second = nullptr;
  MemoryFile other;
  f().VwLocalUp(other.io(), &second, proc_);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, reader_);
  EXPECT_EQ(second->io, other.io());

  for (VwRoutine r : AllSlots(proc_)) EXPECT_EQ(r, Dummy());
  const Snapshot after = Bytes(proc_);
  const size_t tablesBegin = offsetof(VwProc, rtnA);
  const size_t tablesEnd = offsetof(VwProc, user1);
  for (size_t off : ChangedWords(before, after)) {
    // Two ranges, since the unused words divide the tables: rtnA up to unusedWords, and rtnB up to
    // user1. A changed word in the gap fails the test.
    const bool isSlot = (off >= tablesBegin && off < offsetof(VwProc, unusedWords)) ||
                        (off >= offsetof(VwProc, rtnB) && off < tablesEnd);
    EXPECT_TRUE(isSlot) << "word at " << off << " changed";
  }
  EXPECT_EQ(proc_->user1, 0x1111222233334444ull);
  EXPECT_EQ(proc_->user2, 0x5555666677778888ull);
  EXPECT_THAT(other.Log(), IsEmpty()) << "making a reader asks nothing of the file";

  HostIO* io = nullptr;
  // TearDown knows only reader_, so this reader has to be released here or its memory would count
  // as a leak.
  f().VwLocalDown(second, &io);
  EXPECT_EQ(io, other.io());
}

TEST_F(Block, SetUserTakesEffectBeforeAndAfterLocalUpLastCallWins) {
  EXPECT_EQ(proc_->user1, 0u);
  EXPECT_EQ(proc_->user2, 0u);
  f().VwSetUser(1, 2, proc_);
  HostIO* io = nullptr;
  // The old reader goes first because the next call overwrites reader_, and TearDown would then
  // release only the new one.
  f().VwLocalDown(reader_, &io);
  f().VwLocalUp(file_.io(), &reader_, proc_);
  EXPECT_EQ(proc_->user1, 1u) << "VwLocalUp leaves the user values alone";
  EXPECT_EQ(proc_->user2, 2u);
  // All bits set in one value and only the top bit in the other: a store cut to 32 bits would lose
  // the upper half of both.
  f().VwSetUser(~0ull, 0x8000000000000000ull, proc_);
  EXPECT_EQ(proc_->user1, ~0ull);
  EXPECT_EQ(proc_->user2, 0x8000000000000000ull);
}

// A new reader has its buffer but nothing in it: the count, length and position are zero and ptr
// is null until something is read. The log also shows that the host was asked for the option
// exactly once.
TEST_F(Block, FreshReaderStandsAtZeroWithTheDefaultBuffer) {
  EXPECT_EQ(reader_->io, file_.io());
  EXPECT_EQ(reader_->cnt, 0);
  EXPECT_EQ(reader_->len, 0u);
  EXPECT_EQ(reader_->bufPos, 0);
  EXPECT_EQ(reader_->ptr, nullptr);
  EXPECT_NE(reader_->buf, nullptr);
  EXPECT_EQ(reader_->bufSize, 2048u);
  EXPECT_THAT(HostOptions::Get().Log(), ElementsAre("option 112 size 16"));
}

TEST(LocalUp, BufferSizeComesFromTheHostsOwnOption) {
  // Must come before VwLocalUp, which asks for the size when it makes the reader. That is why this
  // test does not use the Block fixture, whose SetUp would already have made one. 4 KiB gives the
  // 4096 bytes expected below.
  HostOptions::Get().SetBufferKiB(4);
  VwProc* proc = TheFilter().VwAllocProc();
  ASSERT_NE(proc, nullptr);
  MemoryFile file;
  VwReader* reader = nullptr;
  TheFilter().VwLocalUp(file.io(), &reader, proc);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->bufSize, 4096u);
  EXPECT_EQ(HostOptions::Get().Calls(), 1);
  HostIO* io = nullptr;
  TheFilter().VwLocalDown(reader, &io);
  TheFilter().VwFreeProc(proc);
}

TEST(LocalDown, NullReaderHandsBackNull) {
  // Starts as a non-null value so that the check proves VwLocalDown wrote null, rather than left
  // the variable alone.
  HostIO* io = reinterpret_cast<HostIO*>(0x1234);
  TheFilter().VwLocalDown(nullptr, &io);
  EXPECT_EQ(io, nullptr);
}

TEST(SODummy, ReturnsZeroHoweverItIsCalled) {
  const auto dummy = TheFilter().SODummy;
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy(), 0);
  // As the filter calls it, through a slot, in the types of the ids.
  const auto stored = reinterpret_cast<VwRoutine>(dummy);
  // The arguments are deliberately non-zero in places, so a result that depended on them would
  // show.
  EXPECT_EQ(reinterpret_cast<SOEmitBreakFn>(stored)(1, 0, ~0ull, ~0ull), 0);
  EXPECT_EQ(reinterpret_cast<SOEmitPropertyFn>(stored)(8, 2, 1, 0, 1, 2), 0);
}

TEST(AllocProc, GivesAZeroedLockedBlockByHandle) {
  VwProc* proc = TheFilter().VwAllocProc();
  ASSERT_NE(proc, nullptr);
  HostMemory& mem = HostMemory::Get();
  // The exact text holds only if the log and the handle numbering start afresh for this test.
  EXPECT_THAT(mem.Log(), ElementsAre("alloc 1512 -> #1", "lock #1"));
  EXPECT_NE(proc->procHandle, 0u);
  EXPECT_NE(proc->procHandle, reinterpret_cast<uint64_t>(proc));
  EXPECT_EQ(mem.Name(proc->procHandle), "#1");
  EXPECT_EQ(mem.LockCount(proc->procHandle), 1);
  VwProc zero{};
  // The handle is the one field that may be non-zero, so it is copied before the blocks are
  // compared byte for byte.
  zero.procHandle = proc->procHandle;
  EXPECT_EQ(Bytes(proc), Bytes(&zero)) << "the host's memory came filled with 0xA5";

  // Empties the log, so that the next check sees the release alone: unlock first, then free.
  mem.TakeLog();
  TheFilter().VwFreeProc(proc);
  EXPECT_THAT(mem.Log(), ElementsAre("unlock #1", "free #1"));
  EXPECT_EQ(mem.LiveHandles(), 0u);
}

TEST(AllocProc, AllocationFailureAllocatesNothing) {
  HostMemory::Get().FailAllocAt(1);
  EXPECT_EQ(TheFilter().VwAllocProc(), nullptr);
  // The failed allocation is the only entry: no lock may be tried without a handle.
  EXPECT_THAT(HostMemory::Get().Log(), ElementsAre("alloc 1512 -> fail"));
  EXPECT_EQ(HostMemory::Get().LiveHandles(), 0u);
}

TEST(AllocProc, LockFailureFreesTheHandle) {
  HostMemory::Get().FailLockAt(1);
  EXPECT_EQ(TheFilter().VwAllocProc(), nullptr);
  // The handle is freed without an unlock, since the lock was never obtained.
  EXPECT_THAT(HostMemory::Get().Log(),
              ElementsAre("alloc 1512 -> #1", "lock #1 -> fail", "free #1"));
  EXPECT_EQ(HostMemory::Get().LiveHandles(), 0u);
}

TEST(AllocProc, SeparateBlocksGetSeparateHandles) {
  VwProc* a = TheFilter().VwAllocProc();
  VwProc* b = TheFilter().VwAllocProc();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->procHandle, b->procHandle);
  TheFilter().VwFreeProc(a);
  // Freeing the first block must act on its own handle only.
  EXPECT_TRUE(HostMemory::Get().IsLive(b->procHandle));
  TheFilter().VwFreeProc(b);
  EXPECT_EQ(HostMemory::Get().LiveHandles(), 0u);
}

TEST(FreeProc, NullBlockOrNoHandleCallsNoService) {
  TheFilter().VwFreeProc(nullptr);
  // This block lives on the stack, so passing it to the host's free would be wrong; a zero handle
  // is what tells VwFreeProc to leave it alone.
  VwProc local{};  // procHandle 0
  TheFilter().VwFreeProc(&local);
  EXPECT_EQ(HostMemory::Get().Calls(), 0);

  VwProc* proc = TheFilter().VwAllocProc();
  ASSERT_NE(proc, nullptr);
  const uint64_t handle = proc->procHandle;
  // Takes the handle away from a block the host did allocate, to show that the handle decides and
  // not the pointer. It is put back afterwards so the block can really be released.
  proc->procHandle = 0;
  HostMemory::Get().TakeLog();
  TheFilter().VwFreeProc(proc);
  EXPECT_THAT(HostMemory::Get().Log(), IsEmpty());
  proc->procHandle = handle;
  TheFilter().VwFreeProc(proc);
  EXPECT_EQ(HostMemory::Get().LiveHandles(), 0u);
}

}  // namespace
