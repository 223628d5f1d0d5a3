// Writes the seed corpus of the protocol fuzzer:
//
//   make_seeds OUT_DIR [DOCUMENT...]
//
// OUT_DIR/protocol: the generated seeds, and each DOCUMENT (e.g.
// examples/*.ow) behind the plain header; OUT_DIR/render: the seeds'
// documents and each DOCUMENT behind the encoding byte.
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/protocol_host.h"
#include "fuzz/seeds.h"

namespace fs = std::filesystem;

namespace {

bool Write(const fs::path& path, const vwtest::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: make_seeds OUT_DIR [DOCUMENT...]\n");
    return 2;
  }
  const fs::path dir = fs::path(argv[1]) / "protocol";
  const fs::path render = fs::path(argv[1]) / "render";
  fs::create_directories(dir);
  fs::create_directories(render);
  int written = 0;
  for (const vwfuzz::Seed& seed : vwfuzz::MakeSeeds()) {
    if (!Write(dir / (seed.name + ".bin"), seed.bytes)) return 1;
    // The render fuzzer's input is an encoding byte and the bare document.
    if (seed.bytes.size() > vwfuzz::kHeaderSize) {
      vwtest::Bytes doc(seed.bytes.begin() + vwfuzz::kHeaderSize - 1, seed.bytes.end());
      doc[0] = static_cast<uint8_t>(written);
      if (!Write(render / (seed.name + ".bin"), doc)) return 1;
    }
    ++written;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const vwtest::Bytes document((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (!in.eof() && !in) return 1;
    const std::string name = fs::path(argv[i]).stem().string() + "-example.bin";
    vwtest::Bytes rendered(1, 0);
    rendered.insert(rendered.end(), document.begin(), document.end());
    if (!Write(dir / name, vwfuzz::WithPlainHeader(document)) || !Write(render / name, rendered)) {
      return 1;
    }
    ++written;
  }
  printf("make_seeds: %d seeds in %s\n", written, dir.c_str());
  return 0;
}
