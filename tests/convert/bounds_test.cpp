// owconv held to its bounds: every view of every generated shape, fed
// through a pipe and read from one, peaks under kPeakBytes of memory and
// writes at most its stated bytes per input byte (the table in docs/owconv.md). The
// sizes come from the build: the largest natively, smaller under the
// sanitizers and the emulator, where memory is not measured (the
// sanitizer's quarantine and the emulator's own pages count there).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/big_document.h"

namespace {

constexpr uint64_t kPeakBytes = uint64_t{32} << 20;

struct View {
  const char* name;
  std::vector<std::string> args;
  double bytesPerByte;  // the most output one input byte can make
};

const View kViews[] = {
    {"text", {}, 3},
    {"layout", {"--layout"}, 128},
    {"html", {"-f", "html"}, 160},
    {"md", {"-f", "md"}, 18},
    {"json", {"-f", "json"}, 1700},
    {"index", {"--index"}, 64},
    {"raw", {"-f", "raw"}, 80},
#if OWCONV_ZIP_FORMATS
    {"odt", {"-f", "odt"}, 200},
    {"docx", {"-f", "docx"}, 200},
#endif
};

struct Finished {
  int status = -1;
  uint64_t in = 0, out = 0;
  uint64_t peak = 0;  // bytes resident at most
  std::string err;
};

// owconv ARGS - with the document on standard input; the output is
// counted, not kept.
Finished Convert(const std::vector<std::string>& args, const owtest::BigKind& kind, uint64_t size) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string> words;
  std::string emulator = OWCONV_EMULATOR;
  for (size_t at = 0; !emulator.empty();) {
    const size_t bar = emulator.find('|', at);
    words.push_back(emulator.substr(at, bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  words.push_back(OWCONV_PATH);
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("-");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execvp(argv[0], argv.data());  // the emulator is named, not a path
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Finished run;
  std::thread feeder([&] {
    owtest::WriteBigDocument(kind, size, [&](const uint8_t* p, size_t n) {
      while (n > 0) {
        const ssize_t w = write(in[1], p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;  // owconv stopped reading
        p += w;
        n -= static_cast<size_t>(w);
        run.in += static_cast<uint64_t>(w);
      }
      return true;
    });
    close(in[1]);
  });
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  static char buf[1 << 16];
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& f : fds) {
      if (f.fd < 0 || f.revents == 0) continue;
      const ssize_t n = read(f.fd, buf, sizeof buf);
      if (n <= 0) {
        close(f.fd);
        f.fd = -1;
        --open;
      } else if (&f == &fds[0]) {
        run.out += static_cast<uint64_t>(n);
      } else {
        run.err.append(buf, static_cast<size_t>(n));
      }
    }
  }
  feeder.join();
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  return run;
}

struct Case {
  const owtest::BigKind* kind;
  const View* view;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.kind->name << " as " << c.view->name;
}

class Bounds : public ::testing::TestWithParam<Case> {};

TEST_P(Bounds, MemoryAndOutput) {
  signal(SIGPIPE, SIG_IGN);
  const Case& c = GetParam();
  // Prose, and one paragraph of it, at the size of a large document; the
  // shapes that each stress one rule need less to show a growth.
  const std::string name = c.kind->name;
  const uint64_t size = name == "prose" || name == "paragraph"
                            ? uint64_t{OWCONV_BOUNDS_PROSE_MIB} << 20
                            : uint64_t{OWCONV_BOUNDS_SHAPE_KIB} << 10;
  const Finished run = Convert(c.view->args, *c.kind, size);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_GE(run.in, size);
  if (OWCONV_MEASURE_PEAK) {
    EXPECT_LT(run.peak, kPeakBytes) << "peak resident bytes";
  }
  EXPECT_LE(static_cast<double>(run.out), c.view->bytesPerByte * static_cast<double>(run.in))
      << run.out << " bytes from " << run.in;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const owtest::BigKind& k : owtest::BigKinds()) {
    for (const View& v : kViews) cases.push_back({&k, &v});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryShapeAndView, Bounds, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name =
                               std::string(info.param.kind->name) + "_" + info.param.view->name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
