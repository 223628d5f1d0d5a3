// The naming, opening and journal rules of host/inputs, where a mistake
// would read or write outside a tree, merge two names into one, or take
// a cut or foreign journal for a good one.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/inputs/beneath.h"
#include "host/inputs/journal.h"
#include "host/inputs/names.h"

namespace {

TEST(MemberNames, MadeSafeOrRefused) {
  struct Case {
    const char* stored;
    const char* safe;  // "" for refused
  };
  const Case cases[] = {
      {"letters/a.ow", "letters/a.ow"},
      {"/etc/passwd", "etc/passwd"},
      {"//a//./b/", "a/b"},
      {"a/\x1b[2Jb\n.ow", "a/_[2Jb_.ow"},
      {"../up.ow", ""},
      {"a/../../b", ""},
      {"a/..", ""},
      {"./", ""},
      {"", ""},
      {"..hidden/x..y", "..hidden/x..y"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(vwinputs::SafeMemberName(c.stored, &why), c.safe) << c.stored;
    EXPECT_EQ(why.empty(), *c.safe != '\0') << c.stored;
  }
}

TEST(OutputNames, TheExtensionReplacesTheLastComponentsOwn) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b.ow", "a/b.txt"},
      {"a.b/c", "a.b/c.txt"},
      {".profile", ".profile.txt"},
      {"x/.ow", "x/.ow.txt"},
      {"disks.zip/a.OW", "disks.zip/a.txt"},
      {"a.tar.gz", "a.tar.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(vwinputs::OutputRelative(in, ".txt"), out) << in;
}

TEST(Globs, ANameOrAPath) {
  EXPECT_TRUE(vwinputs::AnyGlobMatches({"*.ow"}, "a/b/c.ow"));
  EXPECT_FALSE(vwinputs::AnyGlobMatches({"a/*.ow"}, "a/b/c.ow"));  // * stops at a slash
  EXPECT_TRUE(vwinputs::AnyGlobMatches({"a/*/*.ow"}, "a/b/c.ow"));
  EXPECT_FALSE(vwinputs::AnyGlobMatches({}, "a.ow"));
}

TEST(EscapedUtf8, KeepsValidTextAndNeverMergesTwoNames) {
  EXPECT_EQ(vwinputs::EscapedUtf8("gr\xc3\xbc\xc3\x9f"), "gr\xc3\xbc\xc3\x9f");
  EXPECT_EQ(vwinputs::EscapedUtf8("a\xff"), "a\\xff");
  EXPECT_EQ(vwinputs::EscapedUtf8("\xed\xa0\x80"), "\\xed\\xa0\\x80");  // a surrogate
  EXPECT_NE(vwinputs::EscapedUtf8("a\xff"), vwinputs::EscapedUtf8("a\\xff"));
}

// Run both ways on every machine: the kernel's one call, and the
// component by component way of kernels (and emulators) without it.
class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    vwinputs::UseOpenat2ForTesting(GetParam());
    char pattern[] = "/tmp/vwinputs-beneath-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    namespace fs = std::filesystem;
    fs::create_directories(dir_ + "/tree/a");
    fs::create_directories(dir_ + "/outside");
    std::ofstream(dir_ + "/tree/a/file") << "inside";
    std::ofstream(dir_ + "/outside/secret") << "outside";
    fs::create_symlink("file", dir_ + "/tree/a/flink");
    fs::create_symlink("..", dir_ + "/tree/a/up");
    fs::create_symlink("a", dir_ + "/tree/rel");
    fs::create_symlink(dir_ + "/outside", dir_ + "/tree/dlink");
    tree_ = open((dir_ + "/tree").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(tree_, 0);
  }
  void TearDown() override {
    close(tree_);
    std::filesystem::remove_all(dir_);
    vwinputs::UseOpenat2ForTesting(true);
  }

  std::string dir_;
  int tree_ = -1;
};

TEST_P(Beneath, FollowsNoLinkAndNeverLeaves) {
  struct Case {
    std::string relative;
    int flags;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {"a/file", O_RDONLY, 0},
      {"a", O_RDONLY | O_DIRECTORY, 0},
      {"a/new", O_WRONLY | O_CREAT | O_EXCL, 0},
      {"a/flink", O_RDONLY, ELOOP},
      {"rel/file", O_RDONLY, ELOOP},
      {"dlink", O_RDONLY | O_DIRECTORY, ELOOP},
      {"dlink/secret", O_RDONLY, ELOOP},
      {"dlink/made", O_WRONLY | O_CREAT, ELOOP},
      {"a/up/dlink/secret", O_RDONLY, ELOOP},
      {"a/flink", O_WRONLY | O_CREAT | O_EXCL, EEXIST},  // never made through the link
      {"a/file/x", O_RDONLY, ENOTDIR},
      {"../outside/secret", O_RDONLY, EXDEV},
      {dir_ + "/outside/secret", O_RDONLY, EXDEV},
      {"a/../a/file", O_RDONLY, EXDEV},
      {"./a/file", O_RDONLY, EXDEV},
      {"a//file", O_RDONLY, EXDEV},
      {"", O_RDONLY, EXDEV},
      {std::string("a/file\0/x", 9), O_RDONLY, EXDEV},
  };
  for (const Case& c : cases) {
    errno = 0;
    const int fd = vwinputs::OpenBeneath(tree_, c.relative, c.flags, 0600);
    EXPECT_EQ(fd < 0 ? errno : 0, c.error) << c.relative;
    if (fd >= 0) close(fd);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/outside"),
                          std::filesystem::directory_iterator()),
            1);
}

INSTANTIATE_TEST_SUITE_P(BothWays, Beneath, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Openat2" : "ByComponents";
                         });

class JournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vwinputs_journal_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(name);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }

  std::unique_ptr<vwinputs::Journal> Open(const nlohmann::json& header) {
    std::string error;
    auto j = vwinputs::Journal::Open(path_, header, &error);
    error_ = error;
    return j;
  }
  static vwinputs::Record Rec(const std::string& name, vwinputs::Outcome outcome) {
    vwinputs::Record r;
    r.name = name;
    r.identity = {10, 20, "abc", ""};
    r.outcome = outcome;
    return r;
  }

  std::string path_, error_;
  const nlohmann::json header_ = {{"sources", {"/src"}}};
};

TEST_F(JournalFile, ARerunFindsWhatIsDoneAndNotWhatWasNotWritten) {
  {
    auto j = Open(header_);
    ASSERT_TRUE(j) << error_;
    EXPECT_EQ(j->Append(Rec("a.ow", vwinputs::Outcome::kConverted)), 0);
    EXPECT_EQ(j->Append(Rec("b\xff.ow", vwinputs::Outcome::kNotDocument)), 0);
    EXPECT_EQ(j->Append(Rec("c.ow", vwinputs::Outcome::kConverted)), 0);
    EXPECT_EQ(j->Append(Rec("c.ow", vwinputs::Outcome::kNotWritten)), 0);  // later, disk full
  }
  // A kill in the middle of a record leaves a cut line, which is dropped.
  std::ofstream(path_, std::ios::app) << R"({"name":"d.ow","size":)";
  auto j = Open(header_);
  ASSERT_TRUE(j) << error_;
  ASSERT_NE(j->Done("a.ow"), nullptr);
  EXPECT_EQ(j->Done("a.ow")->identity.hash, "abc");
  ASSERT_NE(j->Done("b\xff.ow"), nullptr);
  EXPECT_EQ(j->Done("b\xff.ow")->outcome, vwinputs::Outcome::kNotDocument);
  EXPECT_EQ(j->Done("c.ow"), nullptr);
  EXPECT_EQ(j->Done("d.ow"), nullptr);
  // What is appended after the cut starts a line of its own.
  EXPECT_EQ(j->Append(Rec("e.ow", vwinputs::Outcome::kFailed)), 0);
  j.reset();
  j = Open(header_);
  ASSERT_TRUE(j) << error_;
  EXPECT_NE(j->Done("e.ow"), nullptr);
}

TEST_F(JournalFile, AnotherBatchsJournalIsRefused) {
  ASSERT_TRUE(Open(header_));
  EXPECT_FALSE(Open({{"sources", {"/elsewhere"}}}));
  EXPECT_NE(error_.find("another batch"), std::string::npos) << error_;
  std::ofstream(path_, std::ios::app) << "not json\n";
  EXPECT_FALSE(Open(header_));
  EXPECT_NE(error_.find("not a record"), std::string::npos) << error_;
}

}  // namespace
