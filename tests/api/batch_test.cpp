// A tree batch in pieces through the C library: the plan's inputs, run in
// pieces, come to the outputs and tallies of one run; the journal is
// left to the plan, whose lines carry its records; arguments and items
// that are not a batch's are refused, in owconv's words.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/api/api_test.h"

namespace {

using namespace apitest;
namespace fs = std::filesystem;

class BatchTest : public InSourceTree {
 protected:
  void SetUp() override {
    InSourceTree::SetUp();
    char pattern[] = "/tmp/vwhost-batch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/src/sub");
    fs::copy_file("examples/letter.ow", dir_ + "/src/letter.ow");
    fs::copy_file("examples/damaged.ow", dir_ + "/src/sub/damaged.ow");
    std::ofstream(dir_ + "/src/sub/notes.ow") << "not a document";
  }
  void TearDown() override { fs::remove_all(dir_); }

  using Batch = std::unique_ptr<vwhost_batch, decltype(&vwhost_batch_free)>;
  using Settings = std::vector<std::pair<std::string, std::string>>;
  // The batch of owconv -r DIR/src -o `output` (DIR/out/ without one) and
  // `settings`, each by its flag's name; without `recurse`, no -r.
  Batch Make(const Settings& settings = {}, bool recurse = true, std::string output = "") const {
    Batch batch(vwhost_batch_new(), vwhost_batch_free);
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(vwhost_batch_set_output(
                  batch.get(), output.empty() ? (dir_ + "/out/").c_str() : output.c_str(), &result),
              VWHOST_OK);
    if (recurse) {
      EXPECT_EQ(vwhost_batch_set(batch.get(), "recursive", nullptr, &result), VWHOST_OK);
    }
    for (const auto& [name, value] : settings) {
      EXPECT_EQ(vwhost_batch_set(batch.get(), name.c_str(), value.c_str(), &result), VWHOST_OK)
          << result.message;
    }
    EXPECT_EQ(vwhost_batch_add_source(batch.get(), (dir_ + "/src").c_str(), &result), VWHOST_OK);
    return batch;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at + 1));
    }
    return lines;
  }
  std::string Plan(const Batch& batch) const {
    std::string out;
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(vwhost_batch_plan(batch.get(), nullptr, nullptr, Append, &out, &result), VWHOST_OK)
        << result.message;
    return out;
  }
  vwhost_status Run(const Batch& batch, const std::string& items, std::string* out,
                    vwhost_result* result) const {
    return vwhost_batch_run(TheFilter(), batch.get(), nullptr, items.data(), items.size(), Append,
                            out, result);
  }

  std::string dir_;
};

TEST_F(BatchTest, PiecesComeToTheOutputsAndTalliesOfOneRun) {
  const Batch batch = Make();
  const std::vector<std::string> plan = Lines(Plan(batch));
  ASSERT_EQ(plan.size(), 3u);  // in walk order: letter.ow, sub/damaged.ow, sub/notes.ow
  uint64_t converted = 0, failed = 0, skipped = 0;
  std::vector<std::string> messages;
  for (const std::string& piece : {plan[0], plan[1] + plan[2]}) {
    std::string out;
    vwhost_result result = VWHOST_RESULT_INIT;
    ASSERT_EQ(Run(batch, piece, &out, &result), VWHOST_OK) << result.message;
    for (const std::string& line : Lines(out)) {
      const nlohmann::json j = nlohmann::json::parse(line);
      converted += j["tally"]["converted"].get<uint64_t>();
      failed += j["tally"]["failed"].get<uint64_t>();
      skipped += j["tally"]["skipped"].get<uint64_t>();
      for (const auto& m : j["messages"]) messages.push_back(m.get<std::string>());
      EXPECT_TRUE(j["journal"].empty());  // no journal asked for
    }
  }
  EXPECT_EQ(converted, 1u);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(skipped, 1u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "owconv: " + dir_ + "/src/sub/damaged.ow: ends early at offset 1541\n");
  EXPECT_EQ(ReadFile(dir_ + "/out/letter.txt"), Golden("letter", "txt"));
  EXPECT_EQ(ReadFile(dir_ + "/out/sub/damaged.txt"), Golden("damaged", "txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/out/sub/notes.txt"));
}

// A directory walked where it is converted, in one call, comes to what
// its plan run in pieces comes to; its output directory is made only
// for an input to write there, as the whole walk makes it.
TEST_F(BatchTest, ADirectoryWalkedInOneCallComesToItsPiecesOutputsAndCounts) {
  std::string said;
  vwhost_batch_counts counts = VWHOST_BATCH_COUNTS_INIT;
  vwhost_result result = VWHOST_RESULT_INIT;
  const Batch batch = Make();
  ASSERT_EQ(
      vwhost_batch_run_tree(TheFilter(), batch.get(), nullptr, &counts, Append, &said, &result),
      VWHOST_OK)
      << result.message;
  EXPECT_EQ(said, "owconv: " + dir_ + "/src/sub/damaged.ow: ends early at offset 1541\n");
  EXPECT_EQ(std::vector<uint64_t>({counts.converted, counts.failed, counts.skipped}),
            std::vector<uint64_t>({1, 1, 1}));
  EXPECT_EQ(counts.bytes, fs::file_size(dir_ + "/src/letter.ow") +
                              fs::file_size(dir_ + "/src/sub/damaged.ow") +
                              fs::file_size(dir_ + "/src/sub/notes.ow"));
  EXPECT_EQ(ReadFile(dir_ + "/out/letter.txt"), Golden("letter", "txt"));
  EXPECT_EQ(ReadFile(dir_ + "/out/sub/damaged.txt"), Golden("damaged", "txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/out/sub/notes.txt"));

  fs::create_directories(dir_ + "/nothing/empty");
  Batch nothing(vwhost_batch_new(), vwhost_batch_free);
  ASSERT_EQ(vwhost_batch_set(nothing.get(), "recursive", nullptr, &result), VWHOST_OK);
  ASSERT_EQ(vwhost_batch_add_source(nothing.get(), (dir_ + "/nothing").c_str(), &result),
            VWHOST_OK);
  ASSERT_EQ(vwhost_batch_set_output(nothing.get(), (dir_ + "/none/").c_str(), &result), VWHOST_OK);
  said.clear();
  ASSERT_EQ(
      vwhost_batch_run_tree(TheFilter(), nothing.get(), nullptr, &counts, Append, &said, &result),
      VWHOST_OK)
      << result.message;
  EXPECT_EQ(said, "");
  EXPECT_EQ(counts.converted + counts.failed + counts.skipped, 0u);
  EXPECT_FALSE(fs::exists(dir_ + "/none"));

  // A journal's records need the plan, which alone reads the journal.
  const Batch journaled = Make({{"journal", dir_ + "/journal"}});
  said.clear();
  EXPECT_EQ(
      vwhost_batch_run_tree(TheFilter(), journaled.get(), nullptr, &counts, Append, &said, &result),
      VWHOST_BAD_ARGUMENT);
  EXPECT_TRUE(nlohmann::json::parse(said)["usage"].get<bool>()) << said;
  EXPECT_FALSE(fs::exists(dir_ + "/journal"));
}

TEST_F(BatchTest, PiecesReturnTheJournalsRecordsAndLeaveItsFileAlone) {
  const Batch args = Make({{"journal", dir_ + "/journal"}});
  const std::string plan = Plan(args);
  const uintmax_t started = fs::file_size(dir_ + "/journal");  // the header alone
  std::string out;
  vwhost_result result = VWHOST_RESULT_INIT;
  ASSERT_EQ(Run(args, plan, &out, &result), VWHOST_OK) << result.message;
  EXPECT_EQ(fs::file_size(dir_ + "/journal"), started);
  std::string records;
  for (const std::string& line : Lines(out)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    for (const auto& r : j["journal"]) records += r.get<std::string>();
  }
  EXPECT_EQ(Lines(records).size(), 3u);
  // Appended, they make a journal that tells the next plan all is done;
  // its lines carry the records, so the pieces need no journal file.
  std::ofstream(dir_ + "/journal", std::ios::app) << records;
  fs::remove(dir_ + "/out/letter.txt");
  const std::string replanned = Plan(args);
  fs::remove(dir_ + "/journal");
  std::string again;
  ASSERT_EQ(Run(args, replanned, &again, &result), VWHOST_OK) << result.message;
  EXPECT_EQ(ReadFile(dir_ + "/out/letter.txt"), Golden("letter", "txt"));  // gone, so redone
  std::string redone;
  uint64_t converted = 0, failed = 0, skipped = 0;
  for (const std::string& line : Lines(again)) {
    const nlohmann::json j = nlohmann::json::parse(line);
    for (const auto& r : j["journal"]) redone += r.get<std::string>();
    converted += j["tally"]["converted"].get<uint64_t>();
    failed += j["tally"]["failed"].get<uint64_t>();
    skipped += j["tally"]["skipped"].get<uint64_t>();
  }
  ASSERT_EQ(Lines(redone).size(), 1u);  // the letter's: the others were done
  EXPECT_NE(redone.find("letter.ow"), std::string::npos);
  EXPECT_EQ(converted + failed + skipped, 3u);
  EXPECT_EQ(failed, 1u);
}

TEST_F(BatchTest, WhatIsNotABatchIsRefused) {
  struct Case {
    const char* what;
    Batch args;
    std::string items;
    vwhost_status status;
    const char* says;
    bool usage;
  };
  const std::string plan = Plan(Make());
  Case cases[] = {
      {"no -r", Make({}, false), plan, VWHOST_BAD_ARGUMENT, "not a batch", true},
      {"no source", Batch(vwhost_batch_new(), vwhost_batch_free), plan, VWHOST_BAD_ARGUMENT,
       "not a batch", true},
      {"items not of a plan", Make(), "{\"path\": 1}\n", VWHOST_BAD_ARGUMENT, "not lines", false},
      {"items not JSON", Make(), "letter.ow\n", VWHOST_BAD_ARGUMENT, "not lines", false},
  };
  for (const Case& c : cases) {
    std::string out;
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(Run(c.args, c.items, &out, &result), c.status) << c.what;
    EXPECT_NE(std::string(result.message).find(c.says), std::string::npos)
        << c.what << ": " << result.message;
    // The last line says it as owconv would, and whether it is usage.
    const std::vector<std::string> lines = Lines(out);
    ASSERT_FALSE(lines.empty()) << c.what;
    const nlohmann::json said = nlohmann::json::parse(lines.back());
    EXPECT_EQ(said["error"], "owconv: " + std::string(result.message).substr(8) + "\n") << c.what;
    EXPECT_EQ(said["usage"], c.usage) << c.what;
  }
  vwhost_result result = VWHOST_RESULT_INIT;
  const Batch args = Make();
  EXPECT_EQ(vwhost_batch_run(nullptr, args.get(), nullptr, plan.data(), plan.size(), Append,
                             nullptr, &result),
            VWHOST_BAD_ARGUMENT);
  // A journal of another batch is refused before anything is walked.
  const Batch other = Make({{"journal", dir_ + "/journal"}}, true, dir_ + "/elsewhere/");
  Plan(Make({{"journal", dir_ + "/journal"}}));
  std::string out;
  EXPECT_EQ(vwhost_batch_plan(other.get(), nullptr, nullptr, Append, &out, &result),
            VWHOST_BAD_ARGUMENT);
  EXPECT_NE(std::string(result.message).find("of another batch"), std::string::npos);
  // Nothing walked; the refusal whole in a line, longer than `result` holds.
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 1u);
  const std::string said = nlohmann::json::parse(lines[0])["error"];
  EXPECT_GT(said.size(), sizeof result.message);
  EXPECT_TRUE(said.starts_with(std::string(result.message))) << said;
  EXPECT_TRUE(said.starts_with("owconv: " + dir_ + "/journal: the journal is of another batch"))
      << said;
  EXPECT_TRUE(said.ends_with("\"strict\":false}\n")) << said;  // its header, to the end
}

// The batch's own settings go through owconv's parsers for its flags: a
// value owconv refuses is refused at once, in its words, and leaves the
// batch as it was; the conversion's come from an options handle.
TEST_F(BatchTest, SettingsAreTakenAndRefusedAsOwconvsFlagsAre) {
  const struct {
    const char* name;
    const char* value;
    const char* says;
  } refused[] = {
      {"no-such", "x", "unknown option 'no-such'"},
      {"max-output", "lots",
       "invalid --max-output: 'lots' (bytes, or a whole number with K, M, G or T, as 64M, 64m, "
       "64MiB or 64MB, all powers of 1024)"},
      {"max-output", "0",
       "invalid --max-output: '0' (bytes, or a whole number with K, M, G or T, as 64M, 64m, 64MiB "
       "or 64MB, all powers of 1024)"},
      {"max-depth", "9", "invalid --max-depth: '9' (1 to 8)"},
      {"names", "keep", "invalid --names: 'keep' (replace or append)"},
      {"jobs", " 5", "invalid --jobs: ' 5' (a whole number from 1 to 256)"},
      {"jobs", "+5", "invalid --jobs: '+5' (a whole number from 1 to 256)"},
  };
  const Batch batch = Make({{"max-depth", "2"}, {"jobs", "2"}});
  for (const auto& c : refused) {
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(vwhost_batch_set(batch.get(), c.name, c.value, &result), VWHOST_BAD_ARGUMENT)
        << c.name;
    EXPECT_STREQ(result.message, c.says) << c.name;
  }
  // Refused values changed nothing: the batch still runs, two at a time,
  // into the format its options ask for.
  vwhost_options* options = vwhost_options_new();
  vwhost_result result = VWHOST_RESULT_INIT;
  ASSERT_EQ(vwhost_options_set_format(options, "html", &result), VWHOST_OK);
  std::string plan;
  ASSERT_EQ(vwhost_batch_plan(batch.get(), options, nullptr, Append, &plan, &result), VWHOST_OK)
      << result.message;
  std::string out;
  ASSERT_EQ(vwhost_batch_run(TheFilter(), batch.get(), options, plan.data(), plan.size(), Append,
                             &out, &result),
            VWHOST_OK)
      << result.message;
  EXPECT_TRUE(ReadFile(dir_ + "/out/sub/damaged.html").starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(Lines(out).size(), 3u);
  // A place in one document is no batch's.
  ASSERT_EQ(vwhost_options_set_from(options, std::string(40, '0').c_str(), &result), VWHOST_OK);
  EXPECT_EQ(vwhost_batch_plan(batch.get(), options, nullptr, Append, &plan, &result),
            VWHOST_BAD_ARGUMENT);
  EXPECT_NE(std::string(result.message).find("--from names a place in one document"),
            std::string::npos)
      << result.message;
  vwhost_options_free(options);
  vwhost_batch* freed = vwhost_batch_new();
  vwhost_batch_free(freed);
  EXPECT_EQ(vwhost_batch_set(freed, "follow", nullptr, &result), VWHOST_BAD_ARGUMENT);
  EXPECT_STREQ(result.message, "the batch is freed");
}

// A line the walk would not have made (names that climb out, another
// root, a hidden entry, an output other than the walk's) refuses the
// whole piece before anything is read or written, the good line with it.
TEST_F(BatchTest, ItemsThatAreNotTheWalksAreRefusedAndNothingIsWritten) {
  fs::create_directories(dir_ + "/outside");
  fs::copy_file("examples/letter.ow", dir_ + "/outside/letter.ow");
  fs::create_directories(dir_ + "/src/.hidden");
  fs::copy_file("examples/letter.ow", dir_ + "/src/.hidden/letter.ow");
  const Batch batch = Make();
  const std::vector<std::string> plan = Lines(Plan(batch));
  ASSERT_EQ(plan.size(), 3u);
  const nlohmann::json good = nlohmann::json::parse(plan[0]);  // src/letter.ow
  ASSERT_EQ(good["relative"], "letter.ow");
  const std::string src = dir_ + "/src/";
  struct Case {
    const char* what;
    std::string path, relative, output;
    bool archive = false;
  };
  const Case cases[] = {
      {"an output that climbs out", src + "letter.ow", "letter.ow", "../outside/letter.txt"},
      {"an absolute output", src + "letter.ow", "letter.ow", dir_ + "/outside/letter.txt"},
      {"a relative name with ..", src + "../outside/letter.ow", "../outside/letter.ow",
       "../outside/letter.txt"},
      {"an absolute relative name", dir_ + "/outside/letter.ow", dir_ + "/outside/letter.ow",
       "letter.txt"},
      {"a NUL in the relative name", src + "letter.ow", std::string("letter.ow\0x", 11),
       std::string("letter.ow\0x.txt", 15)},
      {"an input outside the sources", dir_ + "/outside/letter.ow", "letter.ow", "letter.txt"},
      {"a hidden entry", src + ".hidden/letter.ow", ".hidden/letter.ow", ".hidden/letter.txt"},
      {"an archive with an output", src + "letter.ow", "letter.ow", "letter.txt", true},
  };
  for (const Case& c : cases) {
    nlohmann::json forged = good;
    forged["path"] = c.path;
    forged["relative"] = c.relative;
    forged["output"] = c.output;
    forged["archive"] = c.archive;
    std::string out;
    vwhost_result result = VWHOST_RESULT_INIT;
    EXPECT_EQ(Run(batch, plan[1] + forged.dump() + "\n", &out, &result), VWHOST_BAD_ARGUMENT)
        << c.what;
    EXPECT_NE(std::string(result.message).find("not an item of vwhost_batch_plan"),
              std::string::npos)
        << c.what << ": " << result.message;
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 1u) << c.what << ": " << out;
    EXPECT_TRUE(nlohmann::json::parse(lines[0]).contains("error")) << c.what;
    EXPECT_TRUE(fs::is_empty(dir_ + "/out")) << c.what;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/outside"), fs::directory_iterator()), 1)
        << c.what;
  }
}

// The pieces write beneath the output directory as owconv -r does: a
// link planted at an output's name is refused, not written through.
TEST_F(BatchTest, ALinkPlantedInTheOutputDirectoryIsNotWrittenThrough) {
  const Batch batch = Make();
  const std::string plan = Plan(batch);
  std::ofstream(dir_ + "/victim") << "not to be written";
  fs::create_symlink(dir_ + "/victim", dir_ + "/out/letter.txt");
  std::string out;
  vwhost_result result = VWHOST_RESULT_INIT;
  ASSERT_EQ(Run(batch, plan, &out, &result), VWHOST_OK) << result.message;
  EXPECT_NE(out.find("letter.txt: it is a symbolic link"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(dir_ + "/victim"), "not to be written");
  EXPECT_EQ(ReadFile(dir_ + "/out/sub/damaged.txt"), Golden("damaged", "txt"));
}

// The caller's run holds the journal through the descriptor it is given:
// every other run, a plan of this process's included, is refused until
// it is closed; without --journal there is none.
TEST_F(BatchTest, APlanHeldKeepsTheJournalUntilItsDescriptorIsClosed) {
  const Batch args = Make({{"journal", dir_ + "/journal"}});
  std::string out;
  vwhost_result result = VWHOST_RESULT_INIT;
  int journal = 0;
  ASSERT_EQ(vwhost_batch_plan(args.get(), nullptr, &journal, Append, &out, &result), VWHOST_OK)
      << result.message;
  ASSERT_GE(journal, 0);
  std::string refused;
  EXPECT_EQ(vwhost_batch_plan(args.get(), nullptr, nullptr, Append, &refused, &result),
            VWHOST_BAD_ARGUMENT);
  EXPECT_NE(std::string(result.message)
                .find("in use by another run (process " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << result.message;
  close(journal);
  EXPECT_EQ(Plan(args), out);
  const Batch noJournal = Make();
  ASSERT_EQ(vwhost_batch_plan(noJournal.get(), nullptr, &journal, Append, &out, &result),
            VWHOST_OK);
  EXPECT_EQ(journal, -1);
}

TEST_F(BatchTest, FinishingRemovesWhatLostPiecesLeftWhateverTheirProcess) {
  const Batch args = Make();
  const std::string plan = Plan(args);
  std::string out;
  vwhost_result result = VWHOST_RESULT_INIT;
  ASSERT_EQ(Run(args, plan, &out, &result), VWHOST_OK) << result.message;
  // A live process's number: on another machine it tells nothing.
  const std::string left = dir_ + "/out/sub/.owconv-" + std::to_string(getpid()) + "-a1b2c3";
  std::ofstream(left) << "half an output";
  std::ofstream(dir_ + "/out/sub/.owconv-notes") << "not ours";
  ASSERT_EQ(vwhost_batch_finish(args.get(), &result), VWHOST_OK);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(dir_ + "/out/sub/.owconv-notes"));
  EXPECT_EQ(ReadFile(dir_ + "/out/sub/damaged.txt"), Golden("damaged", "txt"));
}

// A caller that runs the pieces says owconv's progress and summary lines
// from its counts, whole or cut to its buffer.
TEST(BatchLines, AreOwconvsForTheCounts) {
  const vwhost_batch_counts counts{sizeof counts, 12, 1, 3, 3 * 1024 * 1024 / 2};
  char line[128];
  const std::string progress =
      "12 converted, 1 failed, 3 skipped; 1.5 MiB in 2 s, 8.0 files/s, 0.8 MiB/s";
  EXPECT_EQ(vwhost_batch_progress_line(&counts, 2, line, sizeof line), progress.size());
  EXPECT_EQ(line, progress);
  const std::string summary = "12 converted, 1 failed, 3 skipped: not documents";
  char cut[8];
  EXPECT_EQ(vwhost_batch_summary_line(&counts, cut, sizeof cut), summary.size());
  EXPECT_EQ(std::string(cut), summary.substr(0, sizeof cut - 1));
  EXPECT_EQ(vwhost_batch_summary_line(&counts, nullptr, 0), summary.size());
}

TEST_F(BatchTest, AWriteFunctionThatRefusesEndsTheLines) {
  const auto refuse = [](void*, const void*, size_t) { return 1; };
  vwhost_result result = VWHOST_RESULT_INIT;
  const Batch args = Make();
  EXPECT_EQ(vwhost_batch_plan(args.get(), nullptr, nullptr, refuse, nullptr, &result),
            VWHOST_WRITE_FAILED);
}

}  // namespace
