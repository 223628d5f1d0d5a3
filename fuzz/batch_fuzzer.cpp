// libFuzzer's entry for the batch in pieces: any bytes, handed to
// vwhost_batch_run as the lines of a plan, must leave the file system as
// it was outside the output directory, whatever names they forge (".."
// in a relative name or an output, another root, an absolute path). The
// batch runs in a scratch tree made once, ROOT/src the source and
// ROOT/deep/er/dst the output directory, deep enough that an output
// climbing out with a few ".." lands inside ROOT where it is seen; ROOT
// must hold nothing but what was made, and DST is emptied after each
// input. "@ROOT@" in an input stands for ROOT, so that the seeds
// (fuzz/batch_seeds) can name the scratch tree's files.
//
// Built with VUDIR_BATCH_REPLAY, main() runs the files of the
// directories it is given through the same checks (the ctest replay).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <vudir/vwhost.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRootToken = "@ROOT@";
constexpr fs::file_time_type kNoTime{};

struct Scratch {
  std::string root;
  std::string dst;
  vwhost_batch* batch = vwhost_batch_new();
  // Every path under ROOT but DST's contents, with a file's time.
  std::map<std::string, fs::file_time_type> made;
  vwhost_filter* filter = nullptr;

  Scratch() {
    char pattern[] = "/tmp/vwbatch-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    root = pattern;
    dst = root + "/deep/er/dst";
    fs::create_directories(dst);
    fs::create_directories(root + "/src/sub");
    fs::create_directories(root + "/src/.hidden");
    fs::create_directories(root + "/outside");
    const fs::path examples = fs::path(VUDIR_SOURCE_DIR) / "examples";
    fs::copy_file(examples / "letter.ow", root + "/src/letter.ow");
    fs::copy_file(examples / "styles.ow", root + "/src/sub/styles.ow");
    fs::copy_file(examples / "letter.ow", root + "/src/.hidden/letter.ow");
    fs::copy_file(examples / "damaged.ow", root + "/outside/damaged.ow");
    std::ofstream(root + "/src/notes.txt") << "not a document";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      made[entry.path().string()] = entry.is_regular_file() ? entry.last_write_time() : kNoTime;
    }
    // The journal is named so that the lines' records are read; the run
    // never opens its file.
    vwhost_result result = VWHOST_RESULT_INIT;
    vwhost_batch_set(batch, "recursive", nullptr, &result);
    vwhost_batch_set_output(batch, (dst + "/").c_str(), &result);
    vwhost_batch_set(batch, "journal", (root + "/journal").c_str(), &result);
    vwhost_batch_add_source(batch, (root + "/src").c_str(), &result);
    filter = vwhost_filter_open(nullptr, &result);
    if (filter == nullptr) {
      fprintf(stderr, "vudir batch fuzz: %s\n", result.message);
      abort();
    }
  }
  ~Scratch() {
    vwhost_batch_free(batch);
    vwhost_filter_close(filter);
    fs::remove_all(root);
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

int Discard(void*, const void*, size_t) {
  return 0;
}

void RunItems(const uint8_t* data, size_t size) {
  Scratch& s = TheScratch();
  std::string items(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; (at = items.find(kRootToken, at)) != std::string::npos; at += s.root.size()) {
    items.replace(at, kRootToken.size(), s.root);
  }
  vwhost_result result = VWHOST_RESULT_INIT;
  vwhost_batch_run(s.filter, s.batch, nullptr, items.data(), items.size(), Discard, nullptr,
                   &result);
  // DST was emptied; anything under ROOT but the scratch tree as it was
  // and DST's new contents was written outside it.
  std::error_code error;
  for (auto i = fs::recursive_directory_iterator(s.root, error);
       !error && i != fs::recursive_directory_iterator(); i.increment(error)) {
    const std::string path = i->path().string();
    if (path.starts_with(s.dst + "/")) continue;
    const auto found = s.made.find(path);
    if (found == s.made.end() ||
        found->second != (i->is_regular_file() ? i->last_write_time() : kNoTime)) {
      fprintf(stderr, "vudir batch fuzz: written outside the output directory: %s\n", path.c_str());
      // The input that did it is what libFuzzer keeps; the scratch tree
      // goes.
      fs::remove_all(s.root, error);
      abort();
    }
  }
  for (const auto& entry : fs::directory_iterator(s.dst)) fs::remove_all(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunItems(data, size);
  return 0;
}

#ifdef VUDIR_BATCH_REPLAY
#include <iterator>

// batch_replay DIR...: every file of each DIR through the same checks.
int main(int argc, char** argv) {
  size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : fs::directory_iterator(argv[i])) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      RunItems(bytes.data(), bytes.size());
      ++runs;
    }
  }
  printf("batch_replay: %zu inputs, nothing written outside the output directory\n", runs);
  return runs > 0 ? 0 : 1;
}
#endif
