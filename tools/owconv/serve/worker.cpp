#include "serve/worker.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "host/convert/convert.h"
#include "host/convert/detect.h"
#include "host/engine/anonymous_file.h"
#include "host/engine/filter.h"
#include "host/engine/source.h"
#include "host/io/write_all.h"
#include "serve/protocol.h"

namespace owserve {
namespace {

// ASan reserves terabytes of shadow address space up front, which any
// useful RLIMIT_AS would refuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// The largest body a worker reads in place: mapped, it costs no copy
// and no read calls. A larger one is read as owconv reads a file, so that
// what a worker holds resident stays small whatever the body.
constexpr off_t kMostMappedBytes = off_t{8} << 20;

// A job's body, mapped while it is read when it is small enough.
class Body {
 public:
  explicit Body(int fd) : fd_(fd) {
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0 ||
        file.st_size > kMostMappedBytes)
      return;
    void* at = mmap(nullptr, static_cast<size_t>(file.st_size), PROT_READ,
                    MAP_SHARED | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) return;
    bytes_ = static_cast<const uint8_t*>(at);
    size_ = static_cast<size_t>(file.st_size);
  }
  ~Body() {
    if (bytes_) munmap(const_cast<uint8_t*>(bytes_), size_);
  }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // The source over it; it must not outlive this.
  std::unique_ptr<vwengine::Source> Open(std::string* error) const {
    return bytes_ ? vwengine::Source::FromView(bytes_, size_)
                  : vwengine::Source::FromFd(fd_, error);
  }

 private:
  int fd_;
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// What the views that show a file's name call a request's body that its
// client gave no name.
constexpr char kBodyName[] = "request body";

bool SendToServer(void* context, const char* data, size_t size) {
  const int socket = *static_cast<int*>(context);
  while (size > 0) {
    const size_t n = size < kDataBytes ? size : kDataBytes;
    if (!SendMessage(socket, kData, {data, n})) return false;
    data += n;
    size -= n;
  }
  return true;
}

// A package on its way to a temporary file, refused past its cap.
struct Package {
  int fd;
  vwio::CappedWriter writer;
  bool over = false;
};

bool WritePackage(void* context, const char* data, size_t size) {
  Package* p = static_cast<Package*>(context);
  const int error = p->writer.Write(data, size);
  if (error == EFBIG) p->over = true;
  return error == 0;
}

void SendResult(int socket, const Result& result, int fd = -1) {
  SendMessage(socket, kResult, {reinterpret_cast<const char*>(&result), sizeof result}, fd);
}

void SetMessage(Result* result, const std::string& message) {
  strncpy(result->message, message.c_str(), sizeof result->message - 1);
}

// Converts the document of the job in `message`; a package is left in
// `*package` (a temporary file, -1 for the other formats).
Result Run(const vwengine::Filter& filter, std::string_view message, int fd, int socket,
           const WorkerLimits& limits, int* package) {
  using vwrequest::Ending;
  Result result;
  std::string error;
  Job job;
  std::string name;
  const std::optional<vwrequest::ConversionRequest> request = FromJob(message, &job, &error, &name);
  if (!request) {
    result.ending = Ending::kRefused;
    SetMessage(&result, error);
    return result;
  }
  const Body body(fd);
  std::unique_ptr<vwengine::Source> source = body.Open(&error);
  if (!source) {
    result.ending = Ending::kReadFailed;
    SetMessage(&result, error);
    return result;
  }
  if (job.detect) {
    result.ending = Ending::kComplete;
    result.looksLikeDocument = vwconvert::LooksLikeDocument(vwconvert::TakeSample(*source));
    return result;
  }
  int out = socket;
  const bool zip = vwrequest::IsPackage(request->format);
  const int packageFd = zip ? vwengine::AnonymousFile() : -1;
  Package file{packageFd, vwio::CappedWriter(packageFd, limits.packageBytes)};
  if (zip && file.fd < 0) {
    result.ending = Ending::kOutputFailed;
    SetMessage(&result, "no room for the package");
    return result;
  }
  vwconvert::Output output =
      zip ? vwconvert::Output(&WritePackage, &file) : vwconvert::Output(&SendToServer, &out);
  const vwrequest::ConversionResult converted = vwconvert::ConvertSource(
      filter, *request, name.empty() ? kBodyName : name.c_str(), *source, output);
  output.Flush();
  if (file.over) {
    result.ending = Ending::kOutputFailed;
    SetMessage(&result, "the package is over --max-output");
    close(file.fd);
    return result;
  }
  if (zip && converted.kept) {
    result.packageBytes = file.writer.Written();
    *package = file.fd;
  } else if (zip) {
    close(file.fd);
  }
  result.ending = converted.ending;
  result.endedAt = converted.endedAt;
  SetMessage(&result, converted.message);
  return result;
}

}  // namespace

int RunWorker(int socket, const std::string& filterPath, const WorkerLimits& limits) {
  // The server handles the signals; a worker ends when its socket does.
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  if (kLimitAddressSpace) {
    const rlimit limit{limits.addressSpace, limits.addressSpace};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::string error;
  std::unique_ptr<vwengine::Filter> filter = vwengine::Filter::Load(filterPath, &error);
  if (!filter) {
    SendMessage(socket, kBroken, filterPath + ": " + error);
    return 1;
  }
  if (!SendMessage(socket, kReady, {})) return 1;
  for (std::string message;;) {
    int fd;
    if (!ReceiveJob(socket, &message, &fd)) return 0;
    if (fd < 0) return 1;
    int package = -1;
    const Result result = Run(*filter, message, fd, socket, limits, &package);
    close(fd);
    SendResult(socket, result, package);
    if (package >= 0) close(package);
  }
}

}  // namespace owserve
