// The naming, opening and journal rules of host/inputs, where a mistake
// would read or write outside a tree, merge two names into one, take a
// cut or foreign journal for a good one, write a journal over a file of
// the user's, or let two runs share one journal.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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

  // Opened and begun, as a batch starts it; null with error_ said.
  std::unique_ptr<vwinputs::Journal> Open(const nlohmann::json& header) {
    std::string error;
    auto j = vwinputs::Journal::Open(path_, header, &error);
    if (j && !j->Begin(&error)) j.reset();
    error_ = error;
    return j;
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static vwinputs::Record Rec(const std::string& name, vwinputs::Outcome outcome) {
    vwinputs::Record r;
    r.name = name;
    r.identity = {10, 20, "abc", ""};
    r.outcome = outcome;
    return r;
  }

  std::string path_, error_;
  const nlohmann::json header_ = {{"owconv_journal", 1}, {"sources", {"/src"}}};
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
  EXPECT_FALSE(Open({{"owconv_journal", 1}, {"sources", {"/elsewhere"}}}));
  EXPECT_NE(error_.find("another batch"), std::string::npos) << error_;
}

// Any other file is the user's: left byte for byte as it was.
TEST_F(JournalFile, OnlyAMissingOrEmptyFileOrAJournalIsUsed) {
  const std::string header = nlohmann::json(header_).dump() + "\n";
  struct Case {
    const char* what;
    std::optional<std::string> contents;  // none: no file
    const char* refusal;                  // null: used
  };
  const Case cases[] = {
      {"missing", std::nullopt, nullptr},
      {"empty", "", nullptr},
      {"this batch's header cut as it was written", header.substr(0, 9), nullptr},
      {"a line without its newline", "notes on the batch", "not a journal"},
      {"a document", std::string("\x1b\x00\x02letter", 9), "not a journal"},
      {"lines of text", "notes\n{\"owconv_journal\": 1}\n", "not a journal"},
      {"JSON that is no header", "{\"name\":\"a.ow\"}\n", "not a journal"},
      {"another batch's header",
       R"({"owconv_journal":1,"sources":["/b"]})"
       "\n",
       "of another batch"},
  };
  for (const Case& c : cases) {
    unlink(path_.c_str());
    if (c.contents) std::ofstream(path_, std::ios::binary) << *c.contents;
    const bool used = Open(header_) != nullptr;
    EXPECT_EQ(used, c.refusal == nullptr) << c.what << ": " << error_;
    if (used) {
      EXPECT_EQ(Contents(), header) << c.what;
    } else {
      EXPECT_NE(error_.find(c.refusal), std::string::npos) << c.what << ": " << error_;
      EXPECT_EQ(Contents(), *c.contents) << c.what;
    }
  }
}

// Refused as it is looked at, not once /dev/zero has filled the memory or
// a FIFO has found a writer.
TEST_F(JournalFile, WhatIsNotARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  const std::string directory = path_ + ".d", socketPath = path_ + ".s";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::pair<std::string, const char*> cases[] = {{"/dev/zero", "a character device"},
                                                       {path_, "a FIFO"},
                                                       {directory, "a directory"},
                                                       {socketPath, "a socket"}};
  for (const auto& [path, kind] : cases) {
    std::string error;
    EXPECT_FALSE(vwinputs::Journal::Open(path, header_, &error)) << path;
    EXPECT_NE(error.find(std::string("must be a regular file, and this is ") + kind),
              std::string::npos)
        << error;
  }
  close(listening);
  unlink(socketPath.c_str());
  rmdir(directory.c_str());
}

// A record spoilt in the middle (a disk's fault, an edit, a second header
// that two runs at once once wrote) costs its input alone.
TEST_F(JournalFile, ARecordThatCannotBeReadIsDroppedAlone) {
  {
    auto j = Open(header_);
    ASSERT_TRUE(j) << error_;
    EXPECT_EQ(j->Append(Rec("a.ow", vwinputs::Outcome::kConverted)), 0);
  }
  std::ofstream(path_, std::ios::app)
      << "{\"name\":\"b.ow\",\"si\x01\n"
      << nlohmann::json(header_).dump() << "\n"
      << vwinputs::RecordLine(Rec("c.ow", vwinputs::Outcome::kFailed));
  auto j = Open(header_);
  ASSERT_TRUE(j) << error_;
  EXPECT_NE(j->Done("a.ow"), nullptr);
  EXPECT_EQ(j->Done("b.ow"), nullptr);
  EXPECT_NE(j->Done("c.ow"), nullptr);
  ASSERT_EQ(j->Warnings().size(), 2u);
  EXPECT_EQ(j->Warnings()[0].first, path_);
  EXPECT_EQ(j->Warnings()[0].second,
            "line 3 is not a journal record; dropped, as if its input were not done");
  EXPECT_EQ(j->Warnings()[1].second.substr(0, 7), "line 4 ");
}

// Two runs at once would interleave their headers and records: the
// second is refused, naming the first, also when both found no journal
// and raced to make it; a descriptor given up goes on holding it.
TEST_F(JournalFile, OneRunAtATime) {
  const std::string inUse =
      "the journal is in use by another run (process " + std::to_string(getpid()) + ")";
  std::string error;
  auto first = vwinputs::Journal::Open(path_, header_, &error);
  auto second = vwinputs::Journal::Open(path_, header_, &error);
  ASSERT_TRUE(first && second) << error;
  ASSERT_TRUE(first->Begin(&error)) << error;
  EXPECT_FALSE(second->Begin(&error));
  EXPECT_NE(error.find(inUse), std::string::npos) << error;
  EXPECT_FALSE(Open(header_));
  EXPECT_NE(error_.find(inUse), std::string::npos) << error_;
  const int held = first->Release();
  first.reset();
  EXPECT_FALSE(Open(header_));
  close(held);
  EXPECT_TRUE(Open(header_)) << error_;
  EXPECT_EQ(Contents(), nlohmann::json(header_).dump() + "\n");  // one header, not two
}

}  // namespace
