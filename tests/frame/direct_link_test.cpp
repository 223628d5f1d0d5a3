// A host of another kind: linked against the filter itself as a non-PIE
// executable, with no dlopen. Such a host knows every function by the
// address its own link gave it (a stub in the executable), and the filter
// must hand out those same addresses: in the entry table, and as SODummy in
// every routine slot.
#include <elf.h>
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>

#include "frame/vudir_ev.h"

namespace {

VwRoutine Dummy() {
  return reinterpret_cast<VwRoutine>(&SODummy);
}

int32_t HostChar(uint32_t, uint64_t, uint64_t) {
  return 0;
}

// The test proves something only if this program really is a fixed-address
// executable.
TEST(DirectLink, ThisHostIsNotPositionIndependent) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  Elf64_Ehdr header{};
  self.read(reinterpret_cast<char*>(&header), sizeof header);
  ASSERT_TRUE(self);
  EXPECT_EQ(header.e_type, ET_EXEC);
}

TEST(DirectLink, EntryTableHoldsTheAddressesTheHostSees) {
  VwRtns rtns;
  memset(&rtns, 0xA5, sizeof rtns);
  VwGetRtns(&rtns, VW_RTNS_SLOTS);
  EXPECT_EQ(rtns.streamOpen, &VwStreamOpen);
  EXPECT_EQ(rtns.streamSection, &VwStreamSection);
  EXPECT_EQ(rtns.streamRead, &VwStreamRead);
  EXPECT_EQ(rtns.streamTell, &VwStreamTell);
  EXPECT_EQ(rtns.streamSeek, &VwStreamSeek);
  EXPECT_EQ(rtns.getInfo, &VwGetInfo);
  EXPECT_EQ(rtns.getData, &VwGetData);
  EXPECT_EQ(rtns.setData, &VwSetData);
  EXPECT_EQ(rtns.localUp, &VwLocalUp);
  EXPECT_EQ(rtns.localDown, &VwLocalDown);
  EXPECT_EQ(rtns.allocProc, &VwAllocProc);
  EXPECT_EQ(rtns.freeProc, &VwFreeProc);
  EXPECT_EQ(rtns.setUser, &VwSetUser);
  EXPECT_EQ(rtns.setSoRtn, &VwSetSoRtn);
  EXPECT_EQ(rtns.streamClose, &VwStreamClose);
  EXPECT_EQ(rtns.streamReadRecord, &VwStreamReadRecord);
  EXPECT_EQ(rtns.doSpecial, &VwDoSpecial);
}

TEST(DirectLink, EverySlotHoldsTheSODummyTheHostSees) {
  VwProc* proc = VwAllocProc();
  ASSERT_NE(proc, nullptr);
  HostIO io{};  // never used: VwLocalUp only keeps it
  VwReader* reader = nullptr;
  VwLocalUp(&io, &reader, proc);
  for (int i = 0; i < VW_RTN_A_SLOTS; ++i) EXPECT_EQ(proc->rtnA[i], Dummy()) << "rtnA " << i;
  for (int i = 0; i < VW_RTN_B_SLOTS; ++i) EXPECT_EQ(proc->rtnB[i], Dummy()) << "rtnB " << i;

  // Installing null puts back the same SODummy.
  VwSetSoRtn(VW_SO_CHAR, reinterpret_cast<VwRoutine>(&HostChar), proc);
  EXPECT_EQ(proc->rtnA[0], reinterpret_cast<VwRoutine>(&HostChar));
  VwSetSoRtn(VW_SO_CHAR, nullptr, proc);
  EXPECT_EQ(proc->rtnA[0], Dummy());

  HostIO* back = nullptr;
  VwLocalDown(reader, &back);
  EXPECT_EQ(back, &io);
  VwFreeProc(proc);
}

TEST(DirectLink, IdentityReadsTheSameFromTheHostAndFromTheFilter) {
  // The host reads its copy of the record; the filter answers from its own.
  EXPECT_STREQ(VwOwOverlayId.name, "OfficeWriter");
  uint16_t id = 0;
  ASSERT_EQ(VwGetInfo(&id, VW_INFO_FILTER_ID), 1);
  EXPECT_EQ(id, VwOwOverlayId.id);
  EXPECT_STREQ(version + 1, "KVX_VER=8.5.8.210.2512230113");
}

}  // namespace
