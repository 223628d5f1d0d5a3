// Runs the fuzz host without libFuzzer, on inputs it is given:
//
//   fuzz_replay [--seeds] [--documents DIR] [PATH...]
//
// PATH is an input file or a directory of them (header and document, as the
// fuzzer writes them); --documents takes every *.ow file of DIR as a bare
// document behind the plain header; --seeds runs the generated seeds. A
// finding ends the process with its message, as under the fuzzer.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/protocol_host.h"
#include "fuzz/seeds.h"

namespace {

namespace fs = std::filesystem;

vwtest::Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return vwtest::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files of a directory in name order, or the path itself.
std::vector<fs::path> Inputs(const fs::path& path) {
  std::vector<fs::path> files;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

void Run(const std::string& name, const vwtest::Bytes& bytes) {
  fprintf(stderr, "replay %s (%zu bytes)\n", name.c_str(), bytes.size());
  vwfuzz::RunProtocol(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seeds") {
      for (const vwfuzz::Seed& seed : vwfuzz::MakeSeeds()) {
        Run("seed " + seed.name, seed.bytes);
        ++count;
      }
    } else if (arg == "--documents" && i + 1 < argc) {
      for (const fs::path& file : Inputs(argv[++i])) {
        if (file.extension() != ".ow") continue;
        Run(file.string(), vwfuzz::WithPlainHeader(ReadFile(file)));
        ++count;
      }
    } else {
      if (!fs::exists(arg)) {
        fprintf(stderr, "fuzz_replay: no such file or directory: %s\n", arg.c_str());
        return 2;
      }
      for (const fs::path& file : Inputs(arg)) {
        Run(file.string(), ReadFile(file));
        ++count;
      }
    }
  }
  printf("fuzz_replay: %d inputs, no findings\n", count);
  return 0;
}
