// A body's spool: in memory while the bodies held there fit the budget,
// on disk past it, and the budget whole again once they are closed.
#include "serve/spool.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace owserve {
namespace {

bool InMemory(int fd) {
  char target[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  return n > 0 && std::string(target, n).rfind("/memfd:", 0) == 0;
}

TEST(Spool, BodiesGoToMemoryWhileTheyFitTheBudget) {
  struct Case {
    uint64_t most;
    bool inMemory;
    uint64_t left;  // of the budget, once this one is open
  };
  // A budget of 100 bytes, bodies opened in turn and kept open.
  const std::vector<Case> cases = {
      {60, true, 40},   // fits
      {41, false, 40},  // one byte too many: on disk, nothing taken
      {40, true, 0},    // exactly what is left
      {1, false, 0},    // none left
      {0, false, 0},    // an empty body takes nothing and goes nowhere special
  };
  SpoolBudget budget(100);
  std::vector<Spool> open;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.most);
    const Spool spool = OpenSpool(&budget, c.most);
    ASSERT_GE(spool.fd, 0);
    EXPECT_EQ(InMemory(spool.fd), c.inMemory);
    EXPECT_EQ(spool.reserved, c.inMemory ? c.most : 0);
    EXPECT_EQ(budget.Left(), c.left);
    // Either kind is read back as written, by the worker's pread.
    ASSERT_EQ(write(spool.fd, "body", 4), 4);
    char back[4];
    ASSERT_EQ(pread(spool.fd, back, 4, 0), 4);
    EXPECT_EQ(std::string(back, 4), "body");
    open.push_back(spool);
  }
  for (const Spool& spool : open) {
    close(spool.fd);
    budget.Release(spool.reserved);
  }
  EXPECT_EQ(budget.Left(), 100u);
  const Spool again = OpenSpool(&budget, 100);
  EXPECT_TRUE(InMemory(again.fd));
  close(again.fd);
}

}  // namespace
}  // namespace owserve
