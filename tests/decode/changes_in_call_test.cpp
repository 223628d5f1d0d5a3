// A host may install routines and set its user values from inside any
// output routine (a break routine that moves on to another sink, say).
// Every call after such a change, in the same chunk, must reach the routine
// installed at that moment with the user values in force at that moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/decode/decode_util.h"

namespace vwtest {
namespace {

constexpr uint64_t kOld1 = 0x1111'0000'0000'0001ull, kOld2 = 0x2222'0000'0000'0002ull;
constexpr uint64_t kNew1 = 0x3333'0000'0000'0003ull, kNew2 = 0x4444'0000'0000'0004ull;

struct Logged {
  int id;
  int variant;  // 0: the routine installed first, 1: its replacement
  uint64_t user1, user2;
};

// One chunk's calls, and the change made from inside the trigger call.
struct ChangeHost {
  const Filter* filter = nullptr;
  VwProc* proc = nullptr;
  std::vector<Logged> log;
  int triggerId = 0, triggerNth = 0, seen = 0;
  size_t triggerIndex = 0;  // in log
  bool fired = false;
  std::function<void(ChangeHost&)> change;
};
ChangeHost* g_host = nullptr;

int32_t Log(int id, int variant, uint64_t u1, uint64_t u2) {
  ChangeHost& h = *g_host;
  h.log.push_back({id, variant, u1, u2});
  if (!h.fired && id == h.triggerId && ++h.seen == h.triggerNth) {
    h.fired = true;
    h.triggerIndex = h.log.size() - 1;
    h.change(h);
  }
  return 0;  // a break answered 0 lets the chunk run to the end
}

// The routines in the types the filter calls them through.
template <int kId, int kV>
int32_t One(uint32_t, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}
template <int kId, int kV>
int32_t Stop(const VwTabStop*, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}
template <int kId, int kV>
int32_t Two(uint32_t, uint32_t, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}
template <int kId, int kV>
int32_t Three(uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}
template <int kId, int kV>
int32_t Four(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}
template <int kId, int kV>
int32_t Region(uint32_t, uint32_t, uint64_t, uint64_t u1, uint64_t u2) {
  return Log(kId, kV, u1, u2);
}

template <typename Fn>
VwRoutine As(Fn fn) {
  return reinterpret_cast<VwRoutine>(fn);
}

template <int kV>
VwRoutine RoutineFor(int id) {
  switch (id) {
    case VW_SO_CHAR: return As(&One<VW_SO_CHAR, kV>);
    case VW_SO_SPECIAL_CHAR: return As(&One<VW_SO_SPECIAL_CHAR, kV>);
    case VW_SO_CHAR_HEIGHT: return As(&One<VW_SO_CHAR_HEIGHT, kV>);
    case VW_SO_TAB_STOP: return As(&Stop<VW_SO_TAB_STOP, kV>);
    case VW_SO_BREAK: return As(&Two<VW_SO_BREAK, kV>);
    case VW_SO_SECTION: return As(&Three<VW_SO_SECTION, kV>);
    case VW_SO_ABORT: return As(&One<VW_SO_ABORT, kV>);
    case VW_SO_FONT: return As(&One<VW_SO_FONT, kV>);
    case VW_SO_SPACING: return As(&Four<VW_SO_SPACING, kV>);
    case VW_SO_REGION_BEGIN: return As(&Region<VW_SO_REGION_BEGIN, kV>);
    case VW_SO_REGION_END: return As(&Two<VW_SO_REGION_END, kV>);
    case VW_SO_PROPERTY: return As(&Four<VW_SO_PROPERTY, kV>);
    default: return nullptr;
  }
}

enum class Change { kUsers, kRoutine, kNullRoutine };

struct ChangeCase {
  const char* name;
  int triggerId, triggerNth;  // the change is made in this call
  Change change;
  int changedId;  // kRoutine, kNullRoutine: the id whose routine changes
};

TEST(ChangesInsideACall, LaterCallsOfTheChunkSeeThem) {
  const ChangeCase cases[] = {
      {"break routine sets the user values", VW_SO_BREAK, 1, Change::kUsers, 0},
      {"tab-stop routine sets the user values", VW_SO_TAB_STOP, 1, Change::kUsers, 0},
      {"font routine sets the user values", VW_SO_FONT, 2, Change::kUsers, 0},
      {"break routine installs a character routine", VW_SO_BREAK, 1, Change::kRoutine, VW_SO_CHAR},
      {"tab-stop routine installs a character routine", VW_SO_TAB_STOP, 1, Change::kRoutine,
       VW_SO_CHAR},
      {"font routine installs a character routine", VW_SO_FONT, 2, Change::kRoutine, VW_SO_CHAR},
      {"font routine installs a property routine", VW_SO_FONT, 2, Change::kRoutine, VW_SO_PROPERTY},
      {"break routine installs a break routine", VW_SO_BREAK, 1, Change::kRoutine, VW_SO_BREAK},
      {"break routine removes the character routine", VW_SO_BREAK, 1, Change::kNullRoutine,
       VW_SO_CHAR},
  };
  // A prologue with two tab stops, then text with tabs, a font change, a
  // special character and an attribute toggle on both sides of a break.
  const Bytes doc = DocBuilder()
                        .Opening(FormatLine('2', {5, 10}))
                        .Text("ab")
                        .Tab()
                        .Text("c")
                        .Font(2)
                        .Text("de")
                        .Para()
                        .Text("fg")
                        .Special()
                        .Toggle2()
                        .Text("h")
                        .Tab()
                        .Text("i")
                        .Para()
                        .EndText()
                        .Data();
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(doc);
    ASSERT_EQ(s.Open(), 0);
    ChangeHost host;
    host.filter = &s.filter;
    host.proc = s.proc;
    host.triggerId = c.triggerId;
    host.triggerNth = c.triggerNth;
    host.change = [&c](ChangeHost& h) {
      if (c.change == Change::kUsers) {
        h.filter->VwSetUser(kNew1, kNew2, h.proc);
      } else {
        const VwRoutine routine =
            c.change == Change::kRoutine ? RoutineFor<1>(c.changedId) : nullptr;
        h.filter->VwSetSoRtn(static_cast<int16_t>(c.changedId), routine, h.proc);
      }
    };
    g_host = &host;
    for (int id : kCalledIds) {
      s.filter.VwSetSoRtn(static_cast<int16_t>(id), RoutineFor<0>(id), s.proc);
    }
    s.filter.VwSetUser(kOld1, kOld2, s.proc);
    s.filter.VwStreamRead(s.reader, s.proc);
    g_host = nullptr;

    ASSERT_TRUE(host.fired);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back().id, VW_SO_BREAK) << "the chunk runs to the end of the document";
    size_t changedLater = 0;
    for (size_t i = 0; i < host.log.size(); ++i) {
      const Logged& call = host.log[i];
      const bool after = i > host.triggerIndex;
      const bool newUsers = after && c.change == Change::kUsers;
      EXPECT_EQ(call.user1, newUsers ? kNew1 : kOld1) << "call " << i << " id " << call.id;
      EXPECT_EQ(call.user2, newUsers ? kNew2 : kOld2) << "call " << i << " id " << call.id;
      const bool replaced = after && c.change == Change::kRoutine && call.id == c.changedId;
      EXPECT_EQ(call.variant, replaced ? 1 : 0) << "call " << i << " id " << call.id;
      if (c.change == Change::kNullRoutine && call.id == c.changedId) {
        EXPECT_FALSE(after) << "call " << i << " reached a routine that was removed";
      }
      if (after && (c.change == Change::kUsers || call.id == c.changedId)) ++changedLater;
    }
    // The document has calls of the changed kind after every trigger, so
    // the case shows something; a removed routine must show none.
    if (c.change == Change::kNullRoutine) {
      EXPECT_EQ(changedLater, 0u);
    } else {
      EXPECT_GT(changedLater, 0u);
    }
  }
}

}  // namespace
}  // namespace vwtest
