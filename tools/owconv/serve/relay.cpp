#include "serve/relay.h"

#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "host/request/formats.h"
#include "host/request/result.h"
#include "serve/ending_status.h"
#include "serve/familiar/answers.h"
#include "serve/http.h"
#include "serve/protocol.h"

namespace owserve {
namespace {

// Output held before the headers go: a document that ends within it gets
// its outcome in the headers; a longer one streams, its outcome in
// trailers.
constexpr size_t kHeadBytes = size_t{128} << 10;

// Where a worker's messages are received: room for the longest, an
// output message, whole. There is one for each worker leased, so they
// grow with the workers, not with the connections a thread each holds;
// left unfilled, since a short answer writes little of it.
class Room {
 public:
  char* data() { return bytes_.get(); }
  static constexpr size_t size() { return kDataBytes + 512; }

 private:
  std::unique_ptr<char[]> bytes_ = std::make_unique_for_overwrite<char[]>(size());
};

// A worker's answer being relayed to the client after the headers went:
// what the worker sent before them, then its messages as they come.
struct Stream {
  Server* server;
  Request* request;
  Pool::Lease lease;
  std::string head;
  Clock::time_point deadline;
  Room room;
  std::string_view pending = head;
  MHD_Response* response = nullptr;
  bool done = false;
  bool lost = false;  // the worker failed after some of its output was handed on
};

// The next message from the worker into `room`, waiting until `deadline`:
// its kind, or 0 when the worker died and -1 when it overran; its payload
// in `*payload`, inside `room`.
// A descriptor attached to the message is left in `*fd` when that is
// not null, and closed otherwise.
int Next(int socket, Clock::time_point deadline, Room* room, std::string_view* payload,
         int* fd = nullptr) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{socket, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;
    int attached;
    const ssize_t n = Receive(socket, room->data(), room->size(), &attached);
    if (attached >= 0) {
      if (fd && n > 0) {
        *fd = attached;
      } else {
        close(attached);
      }
    }
    if (n <= 0) return 0;
    *payload = std::string_view(room->data() + 1, n - 1);
    return room->data()[0];
  }
}

// Whether the worker has said something, or ended: a message is there
// to read without waiting. An idle worker says nothing: anything to read
// means it is gone.
bool Readable(int socket) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

// How a job ended that had no result from its worker: Next's 0 or -1.
vwrequest::Ending Lost(int kind) {
  return kind == -1 ? vwrequest::Ending::kTimedOut : vwrequest::Ending::kCrashed;
}

// Fills what the library has room for in one chunk from the messages
// that have come, waiting for the worker only while nothing is filled:
// a chunk cut at each message's end would go out as a full one and a
// sliver, a send each.
ssize_t ReadStream(void* context, uint64_t, char* buffer, size_t max) {
  Stream* s = static_cast<Stream*>(context);
  size_t filled = 0;
  while (filled < max) {
    if (!s->pending.empty()) {
      const size_t n = std::min(max - filled, s->pending.size());
      memcpy(buffer + filled, s->pending.data(), n);
      s->pending.remove_prefix(n);
      filled += n;
      continue;
    }
    if (s->done || s->lost || (filled > 0 && !Readable(s->lease.socket))) break;
    std::string_view payload;
    const int kind = Next(s->lease.socket, s->deadline, &s->room, &payload);
    if (kind == kData) {
      s->pending = payload;
    } else if (Result result; kind == kResult && ReadResult(payload, &result)) {
      AddOutcome(s->response, result, true);
      s->server->metrics.Conversion(StatusOf(result.ending).metric);
      s->server->pool->Release(s->lease);
      s->lease = {};
      s->done = true;
    } else {
      // What was filled goes; the next call ends the answer as broken.
      s->server->metrics.Conversion(StatusOf(Lost(kind)).metric);
      s->server->pool->Replace(s->lease);
      s->lease = {};
      s->lost = true;
    }
  }
  s->request->out += filled;
  if (filled > 0) return static_cast<ssize_t>(filled);
  return s->lost ? MHD_CONTENT_READER_END_WITH_ERROR : MHD_CONTENT_READER_END_OF_STREAM;
}

void FreeStream(void* context) {
  Stream* s = static_cast<Stream*>(context);
  // The client left mid-answer: the worker's state is unknown.
  if (s->lease.index >= 0) s->server->pool->Replace(s->lease);
  delete s;
}

}  // namespace

MHD_Result Convert(Server* server, MHD_Connection* c, Request* r) {
  vwrequest::ConversionRequest request = r->request;
  request.format = r->route.format;
  Job job = ToJob(request);
  job.detect = r->route.wrap == Wrap::kDetect;
  const bool whole = r->whole;
  const auto deadline = Clock::now() + std::chrono::seconds(server->options.timeout);
  Pool::Lease lease;
  // A worker that died while idle (killed from outside, say) is found
  // before it is given a job, so that it costs no request.
  for (;;) {
    switch (server->pool->Acquire(deadline, &lease)) {
      case Pool::Wait::kQueueFull:
        return SendError(c, r, 503, "every worker is busy and the queue is full");
      case Pool::Wait::kTimedOut: return SendError(c, r, 503, "no worker became free in time");
      case Pool::Wait::kLeased: break;
    }
    if (!Readable(lease.socket)) break;
    server->pool->Replace(lease);
  }
  const Clock::time_point sent = Clock::now();
  if (!SendJob(lease.socket, job, request.fonts, r->file, r->fileName)) {
    server->pool->Replace(lease);
    return SendError(c, r, 500, "the worker was lost");
  }
  const std::string type(vwrequest::ContentTypeOf(request.format));
  std::string head;
  Room room;
  std::string_view payload;
  Result result;
  bool finished = false;
  int package = -1;
  while (!finished && (head.size() < kHeadBytes || whole || !vwrequest::Streamed(request.format) ||
                       r->route.wrap != Wrap::kNone)) {
    const int kind = Next(lease.socket, deadline, &room, &payload, &package);
    if (kind == kData) {
      head += payload;
    } else if (kind == kResult && ReadResult(payload, &result)) {
      finished = true;
    } else {
      server->pool->Replace(lease);
      result.ending = Lost(kind);
      server->metrics.Conversion(StatusOf(result.ending).metric);
      return SendError(c, r, StatusOf(result.ending).status, ErrorMessage(result));
    }
  }
  if (!finished) {
    Stream* s = new Stream{server, r, lease, std::move(head), deadline, std::move(room)};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 << 10, &ReadStream, s, &FreeStream);
    s->response = response;
    MHD_add_response_header(response, "Content-Type", type.c_str());
    MHD_add_response_header(response, "Trailer", "X-Owconv-Complete, X-Owconv-Ends-At");
    return Queue(c, r, 200, response);
  }
  server->pool->Release(lease);
  const EndingStatus& status = StatusOf(result.ending);
  server->metrics.Conversion(status.metric);
  if (job.detect && status.status == 200)
    return Send(c, r, 200, DetectedType(result), "text/plain; charset=utf-8");
  // The package, if one came, is answered from its file with its length.
  struct stat packageStat;
  const bool answersPackage = vwrequest::IsPackage(request.format) && status.status == 200;
  if (package >= 0 && (!answersPackage || fstat(package, &packageStat) != 0 ||
                       static_cast<uint64_t>(packageStat.st_size) != result.packageBytes)) {
    close(package);
    package = -1;
  }
  if (AnswersFamiliar(r->route, result) && (status.status == 200 || !IsDocument(result))) {
    struct stat document;
    const Parsed parsed{
        r, &result, &head,
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()),
        fstat(r->file, &document) == 0 ? static_cast<uint64_t>(document.st_size) : r->in};
    const FamiliarAnswer answer = AnswerFamiliar(parsed, c);
    MHD_Response* response = MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", answer.type.c_str());
    if (IsDocument(result)) AddOutcome(response, result, false);
    r->out += answer.body.size();
    return Queue(c, r, answer.status, response);
  }
  if (status.status != 200) return SendError(c, r, status.status, ErrorMessage(result));
  if (answersPackage) {
    if (package < 0) return SendError(c, r, 500, "the worker sent no package");
    MHD_Response* response = MHD_create_response_from_fd(result.packageBytes, package);
    if (!response) close(package);
    if (response) {
      MHD_add_response_header(response, "Content-Type", type.c_str());
      AddOutcome(response, result, false);
    }
    r->out += result.packageBytes;
    return Queue(c, r, 200, response);
  }
  std::string body = std::move(head);
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type.c_str());
  AddOutcome(response, result, false);
  r->out += body.size();
  return Queue(c, r, 200, response);
}

}  // namespace owserve
