// The journal parts that distributed tasks leave beside a journal, as
// Journal::Open merges them: the sound ones taken and removed; any other
// file named like one (another batch's, damaged, a link, a FIFO, one too
// large) left alone with a warning and never followed, blocked on or read
// whole; files not named like one never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/inputs/journal.h"

namespace {

namespace fs = std::filesystem;
using vwinputs::Journal;

class JournalParts : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vwinputs_parts_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    journal_ = (dir_ / "j").string();
    ASSERT_TRUE(Open());  // the journal, with its header
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opened and begun, as a batch starts: the parts are merged then.
  std::unique_ptr<Journal> Open() {
    std::string error;
    auto j = Journal::Open(journal_, header_, &error);
    EXPECT_TRUE(j) << error;
    if (j && !j->Begin(&error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    return j;
  }
  static std::string Record(const std::string& name) {
    vwinputs::Record r;
    r.name = name;
    r.identity = {10, 20, "abc", ""};
    r.outcome = vwinputs::Outcome::kConverted;
    return vwinputs::RecordLine(r);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  fs::path dir_;
  std::string journal_;
  const nlohmann::json header_ = {{"owconv_journal", 1}, {"sources", {"/src"}}};
  const std::string headerLine_ = header_.dump() + "\n";
};

TEST_F(JournalParts, SoundPartsAreMergedAndAnythingElseIsLeftAlone) {
  const std::string part = headerLine_ + Record("linked.ow");
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* record;   // that the file holds: done after the merge, or not
    const char* warning;  // "" for none
    bool kept;            // still there after the merge
  };
  const Case cases[] = {
      {"j.part-0a1b-00000", [&] { Write("j.part-0a1b-00000", headerLine_ + Record("a.ow")); },
       "a.ow", "", false},
      // A part's lines that are not records, a cut last one among them,
      // cost only their own inputs.
      {"j.part-0a1b-00001",
       [&] {
         Write("j.part-0a1b-00001", headerLine_ + "not json\n" + Record("b.ow") + "{\"name\":");
       },
       "b.ow", "merged but for 2 lines that are not records", false},
      {"j.part-0a1b-00002",
       [&] { Write("j.part-0a1b-00002", "{\"sources\":[\"/other\"]}\n" + Record("c.ow")); }, "c.ow",
       "left alone: it is of another batch (its sources, output or settings differ)", true},
      {"j.part-0a1b-00003", [&] { Write("j.part-0a1b-00003", "cut before its header ended"); },
       nullptr, "left alone: its first line is not a journal's header", true},
      {"j.part-0a1b-00004",
       [&] {
         Write("elsewhere", part);
         fs::create_symlink(dir_ / "elsewhere", dir_ / "j.part-0a1b-00004");
       },
       "linked.ow", "left alone: it is not a regular file", true},
      {"j.part-0a1b-00005",
       [&] { ASSERT_EQ(mkfifo((dir_ / "j.part-0a1b-00005").c_str(), 0600), 0); }, nullptr,
       "left alone: it is not a regular file", true},
      {"j.part-0a1b-00006", [&] { fs::create_directory(dir_ / "j.part-0a1b-00006"); }, nullptr,
       "left alone: it is not a regular file", true},
      {"j.part-0a1b-00007",
       [&] {
         Write("j.part-0a1b-00007", headerLine_ + Record("huge.ow"));
         fs::resize_file(dir_ / "j.part-0a1b-00007", vwinputs::kMaxJournalPartBytes + 1);
       },
       "huge.ow", "left alone: it is larger than 64 MiB, more than a task's records", true},
      // Not parts: a task's temporary file, another journal's part, names
      // that are not a run's and a task's numbers.
      {"j.part-0a1b-00008.5f3e.tmp",
       [&] { Write("j.part-0a1b-00008.5f3e.tmp", headerLine_ + Record("tmp.ow")); }, "tmp.ow", "",
       true},
      {"jj.part-0a1b-00009", [&] { Write("jj.part-0a1b-00009", headerLine_ + Record("jj.ow")); },
       "jj.ow", "", true},
      {"j.part-0A1B-00010", [&] { Write("j.part-0A1B-00010", headerLine_ + Record("upper.ow")); },
       "upper.ow", "", true},
      {"j.part-0a1b-", [&] { Write("j.part-0a1b-", headerLine_ + Record("untasked.ow")); },
       "untasked.ow", "", true},
  };
  for (const Case& c : cases) c.make();
  vwinputs::JournalWarnings expected;
  for (const Case& c : cases) {
    if (*c.warning) expected.emplace_back((dir_ / c.name).string(), c.warning);
  }
  // Twice: what the first merged is in the journal's own file after it,
  // and only what was left alone is said again.
  for (int open = 0; open < 2; ++open) {
    auto j = Open();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->Warnings(), expected);
    for (const Case& c : cases) {
      if (c.record) {
        EXPECT_EQ(j->Done(c.record) != nullptr, !c.kept) << c.name;
      }
      EXPECT_EQ(fs::exists(fs::symlink_status(dir_ / c.name)), c.kept) << c.name;
    }
    std::erase_if(expected, [](const auto& w) { return !w.second.starts_with("left alone"); });
  }
}

}  // namespace
