// libFuzzer's entry for the journal reader: any bytes as a journal file,
// which Journal::Open must read or refuse without a crash, a leak or an
// end, and the record reader alone the same. A record it keeps must be
// one it would write the same again: a record that changed as it was
// read back would make a rerun take another input's work for done.
//
// Built with VUDIR_JOURNAL_REPLAY, main() runs the files of the
// directories it is given (the seeds, fuzz/journal_seeds/) through the
// same checks (the ctest replay).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/inputs/journal.h"

namespace {

// The header the seeds begin with.
const nlohmann::json& Header() {
  static const nlohmann::json header = {{"owconv_journal", 1}, {"sources", {"/src"}}};
  return header;
}

// Each record kept under "/" (the seeds' names) written and read again.
void CheckRecordsReadBack(const vwinputs::Journal& journal) {
  journal.ForEachMember("", [](const vwinputs::Record& record) {
    const std::string line = vwinputs::RecordLine(record);
    std::unique_ptr<vwinputs::Journal> again = vwinputs::Journal::InMemory();
    const vwinputs::Record* read = again->Take(line) ? again->Done(record.name) : nullptr;
    if (read == nullptr || vwinputs::RecordLine(*read) != line) {
      fprintf(stderr, "journal fuzz: a record does not read back as itself: %s", line.c_str());
      abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A file of the bytes that leaves no trace on the disk.
  const int fd = memfd_create("journal", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    perror("journal fuzz: memfd");
    abort();
  }
  std::string error;
  if (auto journal =
          vwinputs::Journal::Open("/proc/self/fd/" + std::to_string(fd), Header(), &error)) {
    CheckRecordsReadBack(*journal);
    if (!journal->Begin(&error)) {
      fprintf(stderr, "journal fuzz: a journal read is not begun: %s\n", error.c_str());
      abort();
    }
  }
  close(fd);
  std::unique_ptr<vwinputs::Journal> records = vwinputs::Journal::InMemory();
  records->TakeRecords(bytes, "fuzz", 1);
  CheckRecordsReadBack(*records);
  return 0;
}

#ifdef VUDIR_JOURNAL_REPLAY
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++runs;
    }
  }
  printf("journal_replay: %zu inputs\n", runs);
  return runs > 0 ? 0 : 1;
}
#endif
