// A conversion worker, forked with the real filter, given jobs over its
// socket as the server gives them: a job whose values the worker does not
// know is refused with nothing converted, never read as something else.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/convert/convert.h"
#include "host/engine/filter.h"
#include "serve/protocol.h"
#include "serve/worker.h"

namespace owserve {
namespace {

// What the worker answered one job: the output it sent and its result.
struct Answer {
  std::string output;
  Result result;
  // Stays false when the socket ends or fails first, so the tests assert it before they read the
  // result.
  bool ended = false;  // a result came
};

constexpr char kLetter[] = VUDIR_SOURCE_DIR "/examples/letter.ow";

// Each test has a worker of its own, forked in SetUp and reaped in TearDown; the jobs of one test
// go to it in turn over the one socket.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so each receive yields one message and its first
    // byte can tell the kind.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    worker_ = fork();
    ASSERT_GE(worker_, 0);
    if (worker_ == 0) {
      // The child drops the test's end: holding it would keep the connection open from inside, and
      // the worker would not see it end when TearDown closes socket_.
      close(pair[0]);
      // _exit leaves without running the test program's exit handlers or flushing the stdio
      // buffers copied by fork, which would otherwise print the parent's pending output a second
      // time.
      _exit(RunWorker(pair[1], VUDIR_FILTER_PATH, WorkerLimits{}));
    }
    // With the worker's end closed here, the worker's death ends the connection, and a pending
    // Receive returns instead of waiting forever.
    close(pair[1]);
    socket_ = pair[0];
    char kind = 0;
    int fd;
    // The ready message has to be taken off the socket before the first job, as RunOn would report
    // it as an unexpected kind.
    ASSERT_EQ(Receive(socket_, &kind, 1, &fd), 1);
    ASSERT_EQ(kind, kReady);
  }

  void TearDown() override {
    // The order matters: no signal is sent, so the closed socket is what tells the worker to stop,
    // and waiting first would block.
    if (socket_ >= 0) close(socket_);
    if (worker_ > 0) {
      int status;
      waitpid(worker_, &status, 0);
    }
  }

  Answer Run(const Job& job, const std::map<uint32_t, std::string>& fonts = {},
             const std::string& name = {}) {
    return RunOn(kLetter, job, fonts, name);
  }

  Answer RunOn(const std::string& path, const Job& job,
               const std::map<uint32_t, std::string>& fonts = {}, const std::string& name = {}) {
    Answer answer;
    const int document = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(document, 0);
    EXPECT_TRUE(SendJob(socket_, job, fonts, document, name));
    close(document);
    std::string buffer(kDataBytes + 512, '\0');
    for (;;) {
      int fd;
      const ssize_t n = Receive(socket_, buffer.data(), buffer.size(), &fd);
      // A descriptor that arrives with a message belongs to this process from then on; closing it
      // keeps repeated jobs from piling them up.
      if (fd >= 0) close(fd);
      if (n <= 0) return answer;
      if (buffer[0] == kData) {
        answer.output.append(buffer.data() + 1, n - 1);
      } else if (buffer[0] == kResult && static_cast<size_t>(n) == 1 + sizeof(Result)) {
        // The size was matched exactly because these bytes become a Result as they are; memcpy
        // also copes with their odd offset, one past the kind byte.
        memcpy(&answer.result, buffer.data() + 1, sizeof(Result));
        answer.ended = true;
        return answer;
      } else {
        ADD_FAILURE() << "an unexpected message of kind " << buffer[0];
        return answer;
      }
    }
  }

  pid_t worker_ = -1;
  int socket_ = -1;
};

Job TextJob() {
  vwrequest::ConversionRequest request;
  request.codepage = vwrequest::EncodingNamed("CP1252");
  return ToJob(request);
}

TEST_F(WorkerTest, ConvertsAJobItKnows) {
  const Answer answer = Run(TextJob());
  ASSERT_TRUE(answer.ended);
  EXPECT_EQ(answer.result.ending, vwrequest::Ending::kComplete);
  EXPECT_NE(answer.output.find("Alvarez"), std::string::npos);
}

TEST_F(WorkerTest, ReadsABodyInPlaceOrFromItsFileAlike) {
  // A small body is mapped and read in place, one of some megabytes read
  // as a file is: either way the answer is the conversion of its bytes.
  char large[] = "/tmp/owserve-worker-body-XXXXXX";
  const int fd = mkstemp(large);
  ASSERT_GE(fd, 0);
  std::string bytes;
  {
    const int letter = open(kLetter, O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t n; (n = read(letter, block, sizeof block)) > 0;) bytes.append(block, n);
    close(letter);
  }
  // Padding with NULs to 9 MiB (9437184 bytes) makes the body large while the letter stays at its
  // front, so its text can still be looked for.
  bytes.resize(size_t{9} << 20, '\0');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::string error;
  const auto filter = vwengine::Filter::Load(VUDIR_FILTER_PATH, &error);
  ASSERT_TRUE(filter) << error;
  vwrequest::ConversionRequest request;
  request.codepage = vwrequest::EncodingNamed("CP1252");
  for (const char* path : {kLetter, static_cast<const char*>(large)}) {
    SCOPED_TRACE(path);
    // The expected answer comes from converting the same path in this process with the same filter
    // build, with no worker between.
    const vwrequest::ConversionResult expected = vwconvert::ConvertFile(*filter, request, path);
    const Answer answer = RunOn(path, ToJob(request));
    ASSERT_TRUE(answer.ended);
    EXPECT_EQ(answer.result.ending, expected.ending);
    EXPECT_EQ(answer.result.endedAt, expected.endedAt);
    EXPECT_EQ(answer.output, expected.output);
    // Keeps two empty outputs from passing as a match.
    EXPECT_NE(answer.output.find("Alvarez"), std::string::npos);
  }
  unlink(large);
}

TEST_F(WorkerTest, RefusesAJobWithAValueItDoesNotKnow) {
  using Fonts = std::map<uint32_t, std::string>;
  struct Case {
    const char* what;
    void (*spoil)(Job*, Fonts*);
    const char* reason;
  };
  const Case cases[] = {
      {"encoding", [](Job* job, Fonts*) { job->encoding = 0x7E; }, "encoding"},
      {"no encoding",
       [](Job* job, Fonts*) {
         vwrequest::ConversionRequest request;
         request.codepage = nullptr;
         *job = ToJob(request);
       },
       "encoding"},
      {"format", [](Job* job, Fonts*) { job->format = 0x7E; }, "format"},
      {"layout", [](Job* job, Fonts*) { job->layout = 2; }, "layout"},
      {"detect", [](Job* job, Fonts*) { job->detect = 2; }, "detect"},
      {"a family with a control character",
       [](Job* job, Fonts* fonts) {
         (*fonts)[1] = "Ser\x01if";
         job->fonts = 1;
       },
       "font 1"},
      {"fewer families than it says",
       [](Job* job, Fonts* fonts) {
         (*fonts)[1] = "Serif";
         // Two families are declared and one is sent. The case below does the reverse, sending one
         // without raising the count.
         job->fonts = 2;
       },
       "fonts end short"},
      {"more families than it says", [](Job*, Fonts* fonts) { (*fonts)[1] = "Serif"; }, "past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job job = TextJob();
    Fonts fonts;
    c.spoil(&job, &fonts);
    // The cases share one worker, so if it died on a refusal the next case would get no result.
    const Answer answer = Run(job, fonts);
    ASSERT_TRUE(answer.ended);
    EXPECT_EQ(answer.result.ending, vwrequest::Ending::kRefused);
    EXPECT_NE(strstr(answer.result.message, c.reason), nullptr) << answer.result.message;
    EXPECT_EQ(answer.output, "");
  }
  // The worker goes on serving after a refusal.
  EXPECT_EQ(Run(TextJob()).result.ending, vwrequest::Ending::kComplete);
}

TEST_F(WorkerTest, TakesTheFontFamiliesAJobCarries) {
  vwrequest::ConversionRequest request;
  request.format = vwrequest::Format::kOdt;
  request.fonts[0] = "Serif";
  // A name of exactly kMaxFontNameBytes must still be taken.
  request.fonts[255] = std::string(vwrequest::kMaxFontNameBytes, 'x');
  if (!vwrequest::HasPackages()) GTEST_SKIP() << "a build without packages";
  const Answer answer = Run(ToJob(request), request.fonts);
  ASSERT_TRUE(answer.ended);
  EXPECT_EQ(answer.result.ending, vwrequest::Ending::kComplete) << answer.result.message;
}

TEST_F(WorkerTest, NamesTheDocumentAsItsJobDoes) {
  // The client's name, as data the view escapes; one too long for a job,
  // and none, leave the name every body has.
  vwrequest::ConversionRequest request;
  request.format = vwrequest::Format::kHtml;
  const struct {
    std::string name;
    const char* title;
  } cases[] = {{"a<b>.ow", "<title>a&lt;b&gt;.ow</title>"},
               {std::string(kMaxJobNameBytes, 'x'), "<title>xxxx"},
               {std::string(kMaxJobNameBytes + 1, 'x'), "<title>request body</title>"},
               {"", "<title>request body</title>"}};
  // A name of kMaxJobNameBytes is taken, and one byte more falls back to the common title. The
  // longest name is checked by its first four letters only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    const Answer answer = Run(ToJob(request), {}, c.name);
    ASSERT_TRUE(answer.ended);
    EXPECT_EQ(answer.result.ending, vwrequest::Ending::kComplete) << answer.result.message;
    EXPECT_NE(answer.output.find(c.title), std::string::npos);
  }
}

}  // namespace
}  // namespace owserve
