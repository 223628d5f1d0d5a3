#include "serve/serve.h"

#include <arpa/inet.h>
#include <getopt.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/convert/writers/html_writer.h"
#include "host/engine/anonymous_file.h"
#include "host/engine/filter.h"
#include "host/engine/save_record.h"
#include "serve/accept.h"
#include "serve/descriptors.h"
#include "serve/linger.h"
#include "serve/metrics.h"
#include "serve/page.h"
#include "serve/pool.h"
#include "serve/protocol.h"
#include "serve/worker.h"

#ifndef OWCONV_VERSION
#define OWCONV_VERSION "unknown"
#endif

namespace owserve {
namespace {

using Clock = std::chrono::steady_clock;

// The content type detection answers for our documents.
constexpr char kDocumentType[] = "application/x-officewriter";
// Output held before the headers go: a document that ends within it gets
// its outcome in the headers; a longer one streams, its outcome in
// trailers.
constexpr size_t kHeadBytes = size_t{128} << 10;
// Connections at once by default, and from one client address: each holds
// a thread of the server (not a worker) while it is open. Well above what
// a client's pool opens, so that only a flood meets the limits.
constexpr int kDefaultConnections = 4096;
constexpr int kDefaultConnectionsPerClient = 256;
// The most either option takes: a thread each, and the system's threads
// are shared with every other process.
constexpr int kMostConnections = 65536;
// The library's own limit is this far above --max-connections: a
// connection dropped to make room for a new one counts until its thread
// has ended.
constexpr int kLeavingConnections = 64;
constexpr unsigned kRetryAfterSeconds = 1;
// How long, at SIGTERM, a connection that has sent no whole request head
// yet is waited for.
constexpr int kNewConnectionGrace = 5;

struct Options {
  std::string host = "127.0.0.1";
  int port = 9998;
  int workers = 0;
  uint64_t maxBytes = uint64_t{64} << 20;
  // A conversion's time limit, and how long a connection may stall
  // (sending its request, reading its answer, or idle between requests).
  int timeout = 30;
  // The whole request head must come within this, from the connection's
  // start or the end of its last answer; then the body at this rate on
  // average, after as long again of grace: a client that trickles a byte
  // now and then is dropped however often it sends one.
  int headerTimeout = 20;
  uint64_t minRate = uint64_t{16} << 10;
  int queue = 64;
  int maxConnections = 0;  // 0: the default, as far as the descriptors allow
  int maxConnectionsPerClient = kDefaultConnectionsPerClient;
  WorkerLimits limits;
  std::string filter;
  bool worker = false;
  // Every body answered with kFloorBody without a worker: the benchmark's
  // floor, the same server doing everything but the conversion.
  bool floor = false;
};

constexpr size_t kFloorBytes = 4096;

// What a request asks for, from its method and path.
enum class Wrap { kNone, kTikaJson, kRmeta, kDetect };
struct Route {
  const char* endpoint = nullptr;  // the label in the log and the metrics
  bool body = false;
  owconv::Format format = owconv::Format::kText;
  Wrap wrap = Wrap::kNone;
};

struct Server;

// One connection, as the watchdog sees it: what it is waiting for from
// the client and since when.
struct Peer {
  enum class Phase { kHead, kBody, kBusy };
  int fd = -1;
  Phase phase = Phase::kHead;
  Clock::time_point since = Clock::now();
  uint64_t received = 0;
  bool dropped = false;
  bool served = false;  // had a request: between requests it is idle
};

struct Request {
  Clock::time_point start = Clock::now();
  Server* server = nullptr;
  Peer* peer = nullptr;
  std::string method, path;
  Route route;
  int file = -1;
  uint64_t in = 0, out = 0;
  int status = 0;
  bool tooBig = false;
  // What /convert's query asks of the worker; whether a long answer is
  // held whole (stream=0).
  Job job;
  bool whole = false;
  // Answered before its announced body was read: the connection closes
  // after the answer, lingering for the rest of the body.
  bool lingers = false;
  // What lingering reads at most: a body whose length is announced, up
  // to twice --max-bytes, is read to its end, so that its client finishes
  // sending and sees the answer; any other, --max-bytes.
  uint64_t lingerBytes = 0;
  ~Request() {
    if (file >= 0) close(file);
  }
};

struct Server {
  Options options;
  std::unique_ptr<Pool> pool;
  Metrics metrics;
  std::atomic<int> inFlight{0};
  // After SIGTERM every answer closes its connection.
  std::atomic<bool> stopping{false};
  std::string pagePolicy;
  std::mutex peersMutex;
  std::set<Peer*> peers;
  std::condition_variable watch;
  bool watchDone = false;

  void Enter(Peer* peer, Peer::Phase phase) {
    if (!peer) return;
    std::lock_guard<std::mutex> lock(peersMutex);
    peer->phase = phase;
    peer->since = Clock::now();
    peer->received = 0;
  }
  void Received(Peer* peer, size_t n) {
    if (!peer) return;
    std::lock_guard<std::mutex> lock(peersMutex);
    peer->received += n;
  }
};

const char* ContentType(owconv::Format format) {
  switch (format) {
    case owconv::Format::kOdt: return "application/vnd.oasis.opendocument.text";
    case owconv::Format::kDocx:
      return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    case owconv::Format::kHtml: return "text/html; charset=utf-8";
    case owconv::Format::kJson: return "application/json; charset=utf-8";
    case owconv::Format::kMarkdown: return "text/markdown; charset=utf-8";
    default: return "text/plain; charset=utf-8";
  }
}

bool Streams(owconv::Format format) {
  return format == owconv::Format::kText || format == owconv::Format::kHtml ||
         format == owconv::Format::kMarkdown;
}

// Every answer goes through here.
MHD_Result Queue(MHD_Connection* c, Request* r, int status, MHD_Response* response) {
  if (!response) return MHD_NO;
  if (r->server->stopping || r->lingers) MHD_add_response_header(response, "Connection", "close");
  r->status = status;
  const MHD_Result ok = MHD_queue_response(c, status, response);
  MHD_destroy_response(response);
  return ok;
}

MHD_Result Send(MHD_Connection* c, Request* r, int status, const std::string& body,
                const char* type) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type);
  if (status == 503)
    MHD_add_response_header(response, "Retry-After", std::to_string(kRetryAfterSeconds).c_str());
  r->out += body.size();
  return Queue(c, r, status, response);
}

MHD_Result SendError(MHD_Connection* c, Request* r, int status, const std::string& message) {
  return Send(c, r, status, nlohmann::json{{"error", message}, {"status", status}}.dump() + "\n",
              "application/json; charset=utf-8");
}

// The route of a method and path; null endpoint for none.
Route Find(const std::string& method, const std::string& path, MHD_Connection* c) {
  using F = owconv::Format;
  const bool get = method == "GET" || method == "HEAD";
  const bool put = method == "PUT" || method == "POST";
  if (get) {
    if (path == "/health" || path == "/version" || path == "/metrics") return {path.c_str() + 1};
    if (FindPageFile(path)) return {"page"};
    return {};
  }
  if (!put) return {};
  if (path == "/convert") return {"convert", true};
  if (path == "/index") return {"index", true, F::kIndex};
  if (path == "/tika") {
    // The client's weights choose; text when it names none we have.
    std::vector<std::string_view> types{"text/plain", "text/html", "text/markdown",
                                        "application/json"};
    if (vwrequest::HasPackages()) {
      for (F package : {F::kOdt, F::kDocx}) types.push_back(ContentType(package));
    }
    const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept");
    switch (ChooseType(accept ? accept : "", types)) {
      case 1: return {"tika", true, F::kHtml};
      case 2: return {"tika", true, F::kMarkdown};
      case 3: return {"tika", true, F::kText, Wrap::kTikaJson};
      case 4: return {"tika", true, F::kOdt};
      case 5: return {"tika", true, F::kDocx};
      default: return {"tika", true, F::kText};
    }
  }
  if (path == "/tika/text") return {"tika", true, F::kText};
  if (path == "/tika/html") return {"tika", true, F::kHtml};
  if (path == "/tika/md") return {"tika", true, F::kMarkdown};
  if (path == "/tika/json") return {"tika", true, F::kText, Wrap::kTikaJson};
  if (path == "/rmeta/text") return {"rmeta", true, F::kText, Wrap::kRmeta};
  if (path == "/detect/stream") return {"detect", true, F::kText, Wrap::kDetect};
  return {};
}

// A query value as it was sent, NUL bytes and all (the library's plain
// lookup ends a value at its first NUL, so text%00html would pass for
// text): none when it is absent, "" when it has no value.
std::optional<std::string_view> QueryValue(MHD_Connection* c, const char* key) {
  const char* value = nullptr;
  size_t size = 0;
  if (MHD_lookup_connection_value_n(c, MHD_GET_ARGUMENT_KIND, key, strlen(key), &value, &size) !=
      MHD_YES)
    return std::nullopt;
  return value ? std::string_view(value, size) : std::string_view();
}

// A value that holds a NUL byte names nothing any of ours can be.
bool Clean(std::string_view value) {
  return value.find('\0') == std::string_view::npos;
}

// Reads /convert's query into the request; the reason it is refused, or
// null. Read with the head, so that a wrong query is refused before its
// body is.
const char* ReadQuery(MHD_Connection* c, Request* r) {
  const auto name = QueryValue(c, "format").value_or("text");
  const auto format = Clean(name) ? vwrequest::FormatNamed(name) : std::nullopt;
  if (!format || (vwrequest::IsPackage(*format) && !vwrequest::HasPackages()) ||
      *format == owconv::Format::kIndex) {
    return vwrequest::HasPackages() ? "format: text, html, json, md, raw, odt or docx"
                                    : "format: text, html, json, md or raw";
  }
  r->route.format = *format;
  if (const auto encoding = QueryValue(c, "encoding")) {
    if (!Clean(*encoding) || !owconv::Codepage::Find(*encoding) ||
        encoding->size() >= sizeof r->job.codepage)
      return "encoding: CP437, CP850, CP1252 or LATIN1";
    encoding->copy(r->job.codepage, encoding->size());
  }
  // A flag is 0 or 1, nothing else: a value we would read as neither is
  // one the client meant as something.
  const auto flag = [&](const char* key, bool* on) {
    const auto value = QueryValue(c, key);
    if (!value) return true;
    if (*value != "0" && *value != "1") return false;
    *on = *value == "1";
    return true;
  };
  bool streams = true, layout = false;
  if (!flag("stream", &streams)) return "stream: 0 or 1";
  r->whole = !streams;
  if (!flag("layout", &layout)) return "layout: 0 or 1";
  r->job.layout = layout;
  if (layout && *format != owconv::Format::kText) return "layout=1 is for text only";
  if (const auto from = QueryValue(c, "from")) {
    if (!Clean(*from) || !vwhost::SaveRecord::FromHex(*from) || from->size() >= sizeof r->job.from)
      return "from: a record that /index listed";
    r->job.hasFrom = 1;
    from->copy(r->job.from, from->size());
  }
  return nullptr;
}

// A worker's answer being relayed to the client after the headers went.
struct Stream {
  Server* server;
  Request* request;
  Pool::Lease lease;
  std::string pending;
  size_t offset = 0;
  Clock::time_point deadline;
  MHD_Response* response = nullptr;
  bool done = false;
};

// The next message from the worker, waiting until `deadline`: its kind,
// or 0 when the worker died and -1 when it overran.
// A descriptor attached to the message is left in `*fd` when that is
// not null, and closed otherwise.
int Next(int socket, Clock::time_point deadline, std::string* payload, int* fd = nullptr) {
  static thread_local std::string buffer(kDataBytes + 512, '\0');
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{socket, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;
    int attached;
    const ssize_t n = Receive(socket, buffer.data(), buffer.size(), &attached);
    if (attached >= 0) {
      if (fd && n > 0) {
        *fd = attached;
      } else {
        close(attached);
      }
    }
    if (n <= 0) return 0;
    payload->assign(buffer.data() + 1, n - 1);
    return buffer[0];
  }
}

// An idle worker says nothing: anything to read, or the end, means it is gone.
bool IdleWorkerGone(int socket) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, 0) != 0;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kComplete: return "complete";
    case Outcome::kEndsEarly: return "ends_early";
    case Outcome::kNotDocument: return "not_document";
    default: return "failed";
  }
}

void AddOutcome(MHD_Response* response, const Result& result, bool footer) {
  auto add = footer ? MHD_add_response_footer : MHD_add_response_header;
  add(response, "X-Owconv-Complete", result.outcome == Outcome::kComplete ? "true" : "false");
  if (result.outcome == Outcome::kEndsEarly)
    add(response, "X-Owconv-Ends-At", std::to_string(result.endsAt).c_str());
}

ssize_t ReadStream(void* context, uint64_t, char* buffer, size_t max) {
  Stream* s = static_cast<Stream*>(context);
  while (s->offset == s->pending.size()) {
    if (s->done) return MHD_CONTENT_READER_END_OF_STREAM;
    std::string payload;
    const int kind = Next(s->lease.socket, s->deadline, &payload);
    if (kind == kData) {
      s->pending = std::move(payload);
      s->offset = 0;
    } else if (kind == kResult && payload.size() == sizeof(Result)) {
      Result result;
      memcpy(&result, payload.data(), sizeof result);
      AddOutcome(s->response, result, true);
      s->server->metrics.Conversion(OutcomeName(result.outcome));
      s->server->pool->Release(s->lease);
      s->lease = {};
      s->done = true;
    } else {
      s->server->metrics.Conversion(kind == -1 ? "timed_out" : "crashed");
      s->server->pool->Replace(s->lease);
      s->lease = {};
      return MHD_CONTENT_READER_END_WITH_ERROR;
    }
  }
  const size_t n = std::min(max, s->pending.size() - s->offset);
  memcpy(buffer, s->pending.data() + s->offset, n);
  s->offset += n;
  s->request->out += n;
  return static_cast<ssize_t>(n);
}

void FreeStream(void* context) {
  Stream* s = static_cast<Stream*>(context);
  // The client left mid-answer: the worker's state is unknown.
  if (s->lease.index >= 0) s->server->pool->Replace(s->lease);
  delete s;
}

MHD_Result Convert(Server* server, MHD_Connection* c, Request* r) {
  Job job = r->job;
  job.format = r->route.wrap == Wrap::kDetect ? kDetectJob : static_cast<uint8_t>(r->route.format);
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
    if (!IdleWorkerGone(lease.socket)) break;
    server->pool->Replace(lease);
  }
  if (!SendJob(lease.socket, job, r->file)) {
    server->pool->Replace(lease);
    return SendError(c, r, 500, "the worker was lost");
  }
  std::string head, payload;
  Result result;
  bool finished = false;
  int package = -1;
  while (!finished && (head.size() < kHeadBytes || whole || !Streams(r->route.format) ||
                       r->route.wrap != Wrap::kNone)) {
    const int kind = Next(lease.socket, deadline, &payload, &package);
    if (kind == kData) {
      head += payload;
    } else if (kind == kResult && payload.size() == sizeof result) {
      memcpy(&result, payload.data(), sizeof result);
      finished = true;
    } else {
      server->pool->Replace(lease);
      server->metrics.Conversion(kind == -1 ? "timed_out" : "crashed");
      if (kind == -1) return SendError(c, r, 503, "the conversion overran the time limit");
      return SendError(c, r, 500, "the worker converting this document failed");
    }
  }
  if (!finished) {
    Stream* s = new Stream{server, r, lease, std::move(head), 0, deadline};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 << 10, &ReadStream, s, &FreeStream);
    s->response = response;
    MHD_add_response_header(response, "Content-Type", ContentType(r->route.format));
    MHD_add_response_header(response, "Trailer", "X-Owconv-Complete, X-Owconv-Ends-At");
    return Queue(c, r, 200, response);
  }
  server->pool->Release(lease);
  server->metrics.Conversion(OutcomeName(result.outcome));
  if (r->route.wrap == Wrap::kDetect) {
    return Send(c, r, 200, result.looksLikeDocument ? kDocumentType : "application/octet-stream",
                "text/plain; charset=utf-8");
  }
  // The package, if one came, is answered from its file with its length.
  struct stat packageStat;
  const bool answersPackage =
      vwrequest::IsPackage(r->route.format) && !result.overOutputCap &&
      (result.outcome == Outcome::kComplete || result.outcome == Outcome::kEndsEarly);
  if (package >= 0 && (!answersPackage || fstat(package, &packageStat) != 0 ||
                       static_cast<uint64_t>(packageStat.st_size) != result.packageBytes)) {
    close(package);
    package = -1;
  }
  if (result.overOutputCap) return SendError(c, r, 507, result.message);
  if (result.outcome == Outcome::kNotDocument)
    return SendError(c, r, 422, "not an OfficeWriter document");
  if (answersPackage) {
    if (package < 0) return SendError(c, r, 500, "the worker sent no package");
    MHD_Response* response = MHD_create_response_from_fd(result.packageBytes, package);
    if (!response) close(package);
    if (response) {
      MHD_add_response_header(response, "Content-Type", ContentType(r->route.format));
      AddOutcome(response, result, false);
    }
    r->out += result.packageBytes;
    return Queue(c, r, 200, response);
  }
  if (result.outcome == Outcome::kFailed)
    return SendError(c, r, 422,
                     result.message[0] ? result.message : "the document could not be converted");
  std::string body = std::move(head);
  const char* type = ContentType(r->route.format);
  if (r->route.wrap != Wrap::kNone) {
    nlohmann::json meta{
        {"Content-Type", kDocumentType},
        {"X-TIKA:content", body},
        {"complete", result.outcome == Outcome::kComplete},
        {"ends_at",
         result.outcome == Outcome::kEndsEarly ? nlohmann::json(result.endsAt) : nlohmann::json()}};
    body = (r->route.wrap == Wrap::kRmeta ? nlohmann::json::array({meta}) : meta)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           "\n";
    type = "application/json; charset=utf-8";
  }
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type);
  AddOutcome(response, result, false);
  r->out += body.size();
  return Queue(c, r, 200, response);
}

MHD_Result Answer(Server* server, MHD_Connection* c, Request* r) {
  const std::string endpoint = r->route.endpoint;
  if (endpoint == "health") {
    // Serving needs one worker at least: a filter that no longer loads
    // (a broken build after SIGHUP) leaves none.
    const int live = server->pool->Live();
    const nlohmann::json health{{"status", live > 0 ? "ok" : "no workers"},
                                {"workers", live},
                                {"idle", server->pool->Idle()}};
    return Send(c, r, live > 0 ? 200 : 503, health.dump() + "\n",
                "application/json; charset=utf-8");
  }
  if (endpoint == "page") {
    const PageFile* file = FindPageFile(r->path);
    MHD_Response* response = MHD_create_response_from_buffer(
        file->body.size(), const_cast<char*>(file->body.data()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", file->type.data());
    MHD_add_response_header(response, "Content-Security-Policy", server->pagePolicy.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    r->out += file->body.size();
    return Queue(c, r, 200, response);
  }
  if (endpoint == "version")
    return Send(c, r, 200, "owconv " OWCONV_VERSION "\n", "text/plain; charset=utf-8");
  if (endpoint == "metrics") {
    return Send(c, r, 200,
                server->metrics.Text(server->pool->Restarts(), server->pool->Workers(),
                                     server->pool->Idle()),
                "text/plain; version=0.0.4; charset=utf-8");
  }
  if (server->options.floor)
    return Send(c, r, 200, std::string(kFloorBytes, 'x'), "text/plain; charset=utf-8");
  return Convert(server, c, r);
}

// How the request says where its body ends. Two lengths that differ, or
// chunks with a length as well, are read one way by a proxy in front of
// us and another way by the library (which takes the first length, or the
// chunks): what one takes for the body the other takes for a next
// request, smuggled past the proxy. Such a request is refused and its
// connection closed.
struct Framing {
  int lengths = 0, encodings = 0;
  bool lengthsDiffer = false, chunked = false;
  std::string firstLength;
  uint64_t length = 0;
  bool body = false;  // a body is announced

  bool Unknown() const { return encodings > 0 && lengths == 0 && !(encodings == 1 && chunked); }
  const char* Wrong() const {
    if (lengthsDiffer) return "Content-Length given twice with different values";
    if (encodings > 0 && lengths > 0) return "Transfer-Encoding with Content-Length";
    if (Unknown()) return "Transfer-Encoding: chunked is the only one served";
    return nullptr;
  }
};

Framing ReadFraming(MHD_Connection* c) {
  Framing f;
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* context, MHD_ValueKind, const char* key, const char* value) {
        Framing* f = static_cast<Framing*>(context);
        if (!value) value = "";
        if (strcasecmp(key, "Content-Length") == 0) {
          if (f->lengths++ == 0) {
            f->firstLength = value;
          } else if (f->firstLength != value) {
            f->lengthsDiffer = true;
          }
        } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
          ++f->encodings;
          f->chunked = strcasecmp(value, "chunked") == 0;
        }
        return MHD_YES;
      },
      &f);
  // The library has refused a length that is not digits already.
  if (f.lengths > 0) f.length = strtoull(f.firstLength.c_str(), nullptr, 10);
  f.body = f.encodings > 0 || f.length > 0;
  return f;
}

MHD_Result Handle(void* context, MHD_Connection* c, const char* url, const char* method,
                  const char*, const char* upload, size_t* uploadSize, void** state) {
  Server* server = static_cast<Server*>(context);
  Request* r = static_cast<Request*>(*state);
  if (!r) {
    r = new Request;
    *state = r;
    ++server->inFlight;
    r->server = server;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    r->peer = info ? static_cast<Peer*>(info->socket_context) : nullptr;
    if (r->peer) {
      std::lock_guard<std::mutex> lock(server->peersMutex);
      r->peer->served = true;
    }
    r->method = method;
    r->path = url;
    r->route = Find(r->method, r->path, c);
    const Framing framing = ReadFraming(c);
    // Answers from here on go before the body is read.
    r->lingers = framing.body;
    r->lingerBytes = server->options.maxBytes;
    if (framing.lengths > 0 && !framing.Wrong() && framing.length / 2 <= server->options.maxBytes)
      r->lingerBytes = std::max(r->lingerBytes, framing.length);
    if (const char* wrong = framing.Wrong()) {
      if (!r->route.endpoint) r->route.endpoint = "other";
      return SendError(c, r, framing.Unknown() ? 501 : 400, wrong);
    }
    if (!r->route.endpoint) {
      r->route.endpoint = "other";
      return SendError(c, r, 404, "no such endpoint or method");
    }
    if (!r->route.body) {
      r->lingers = false;
      server->Enter(r->peer, Peer::Phase::kBusy);
      return MHD_YES;
    }
    if (r->route.endpoint == std::string("convert")) {
      if (const char* wrong = ReadQuery(c, r)) return SendError(c, r, 400, wrong);
    }
    server->Enter(r->peer, Peer::Phase::kBody);
    if (framing.length > server->options.maxBytes)
      return SendError(c, r, 413, "the body is over --max-bytes");
    r->lingers = false;
    r->file = vwhost::AnonymousFile();
    if (r->file < 0) return SendError(c, r, 500, "no room for the body");
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    server->Received(r->peer, *uploadSize);
    r->in += *uploadSize;
    // Answered already, or a body that a GET carries and means nothing:
    // what comes is dropped.
    if (r->status || r->file < 0) {
      *uploadSize = 0;
      return MHD_YES;
    }
    // A body without a length that outgrows the limit: the library answers
    // only once a body is in, so the rest is read and dropped, up to as
    // much again; a client that sends still more loses its connection.
    if (r->in > server->options.maxBytes) {
      *uploadSize = 0;
      r->tooBig = true;
      return r->in / 2 > server->options.maxBytes ? MHD_NO : MHD_YES;
    }
    for (size_t done = 0; done < *uploadSize;) {
      const ssize_t n = write(r->file, upload + done, *uploadSize - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return MHD_NO;
      done += n;
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  server->Enter(r->peer, Peer::Phase::kBusy);
  if (r->tooBig) return SendError(c, r, 413, "the body is over --max-bytes");
  if (r->route.body && r->in == 0)
    return SendError(c, r, 400, "the body is empty: send the document");
  return Answer(server, c, r);
}

void Completed(void* context, MHD_Connection*, void** state, MHD_RequestTerminationCode code) {
  Server* server = static_cast<Server*>(context);
  Request* r = static_cast<Request*>(*state);
  if (!r) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - r->start).count();
  bool dropped = false;
  if (r->peer) {
    std::lock_guard<std::mutex> lock(server->peersMutex);
    dropped = r->peer->dropped;
  }
  // A body too slow to wait for is the client's timeout (408).
  const int status = code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? r->status
                     : r->status                                 ? r->status
                     : dropped                                   ? 408
                                                                 : 499;
  std::string path;
  for (char ch : r->path) path += ch > 0x20 && ch < 0x7F ? ch : '?';
  fprintf(stderr, "owconv serve: %s %s %d in=%llu out=%llu %.1fms%s\n", r->method.c_str(),
          path.c_str(), status, static_cast<unsigned long long>(r->in),
          static_cast<unsigned long long>(r->out), seconds * 1000,
          code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? ""
          : dropped                                   ? " (dropped: too slow)"
                                                      : " (connection lost)");
  server->metrics.Request(r->route.endpoint, status, r->in, r->out, seconds);
  // The answer is out (the library closes the connection after it); the
  // rest of the body is read while the client sends it.
  if (r->lingers && code == MHD_REQUEST_TERMINATED_COMPLETED_OK && r->peer && r->peer->fd >= 0)
    Linger(r->peer->fd, r->lingerBytes, kLingerTime);
  // The next request's head is timed from here.
  server->Enter(r->peer, Peer::Phase::kHead);
  delete r;
  *state = nullptr;
  --server->inFlight;
}

// Called with peersMutex held. Over --max-connections, the connection
// that has waited longest for a request head (new, or idle between
// requests) is dropped to make room for `newcomer`, so that a client that
// opens connections and sends nothing cannot keep others out; with none
// waiting, every connection is busy with a request and the newcomer goes.
// The library counts a dropped connection until its thread has ended; its
// own limit leaves room for those (kLeavingConnections).
void MakeRoom(Server* server, Peer* newcomer) {
  size_t open = 0;
  Peer* oldest = nullptr;
  for (Peer* peer : server->peers) {
    if (peer->dropped) continue;
    ++open;
    if (peer != newcomer && peer->fd >= 0 && peer->phase == Peer::Phase::kHead &&
        (!oldest || peer->since < oldest->since))
      oldest = peer;
  }
  if (open <= static_cast<size_t>(server->options.maxConnections)) return;
  Peer* leaving = oldest ? oldest : newcomer;
  leaving->dropped = true;
  shutdown(leaving->fd, SHUT_RDWR);
  server->metrics.Dropped(oldest ? "evicted" : "full");
  fprintf(stderr,
          oldest ? "owconv serve: dropped the connection idle longest to make room for a new one "
                   "(--max-connections %d)\n"
                 : "owconv serve: refused a connection: all are busy (--max-connections %d)\n",
          server->options.maxConnections);
}

void Connected(void* context, MHD_Connection* c, void** socketContext,
               MHD_ConnectionNotificationCode code) {
  Server* server = static_cast<Server*>(context);
  std::lock_guard<std::mutex> lock(server->peersMutex);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    Peer* peer = new Peer;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    peer->fd = info ? info->connect_fd : -1;
    server->peers.insert(peer);
    *socketContext = peer;
    MakeRoom(server, peer);
  } else if (Peer* peer = static_cast<Peer*>(*socketContext)) {
    // The library closes the socket only after this: the watchdog never
    // touches a descriptor that may have been reused.
    server->peers.erase(peer);
    delete peer;
    *socketContext = nullptr;
  }
}

// The library's own timeout is for a connection that sends nothing at
// all; this drops one that sends too little, by shutting its socket down
// so that its thread finds the end at once.
void Watch(Server* server) {
  const Options& o = server->options;
  const auto head = std::chrono::seconds(o.headerTimeout);
  std::unique_lock<std::mutex> lock(server->peersMutex);
  while (!server->watchDone) {
    server->watch.wait_for(lock, std::chrono::milliseconds(200));
    const auto now = Clock::now();
    for (Peer* peer : server->peers) {
      if (peer->dropped || peer->fd < 0 || peer->phase == Peer::Phase::kBusy) continue;
      const auto waited = now - peer->since;
      const char* reason = nullptr;
      if (peer->phase == Peer::Phase::kHead && waited > head) {
        reason = "head";
      } else if (peer->phase == Peer::Phase::kBody && waited > head) {
        const double late = std::chrono::duration<double>(waited - head).count();
        if (static_cast<double>(peer->received) < late * static_cast<double>(o.minRate))
          reason = "body";
      }
      if (!reason) continue;
      peer->dropped = true;
      shutdown(peer->fd, SHUT_RDWR);
      server->metrics.Dropped(reason);
      if (reason[0] == 'h') {
        fprintf(stderr,
                "owconv serve: dropped a connection whose request head took over %d s "
                "(--header-timeout)\n",
                o.headerTimeout);
      }
    }
  }
}

// The page's policy: nothing but our own script and style sheet, and the
// style elements of the HTML view by their hashes, so that a result
// rendered in the frame (which inherits the policy) keeps its looks
// while no inline script may run.
std::string PagePolicy() {
  std::string hashes;
  for (std::string_view sheet : owconv::HtmlStyleElements()) {
    sha256_ctx context;
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_init(&context);
    sha256_update(&context, sheet.size(), reinterpret_cast<const uint8_t*>(sheet.data()));
    sha256_digest(&context, sizeof digest, digest);
    char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE) + 1] = {};
    base64_encode_raw(encoded, sizeof digest, digest);
    hashes += std::string(" 'sha256-") + encoded + "'";
  }
  return std::string(kPagePolicyBefore) + hashes + kPagePolicyAfter;
}

[[noreturn]] void Usage(const std::string& message) {
  fprintf(stderr,
          "owconv serve: %s\nUsage: owconv serve [--listen 127.0.0.1:PORT] [--workers N] "
          "[--max-bytes SIZE]\n"
          "                    [--timeout SECONDS] [--header-timeout SECONDS] [--min-rate SIZE]\n"
          "                    [--queue N] [--worker-memory SIZE] [--max-output SIZE]\n"
          "                    [--max-connections N] [--max-connections-per-client N]\n"
          "                    [--filter PATH]\n",
          message.c_str());
  exit(2);
}

// Counts are checked and refused as owconv's are.
int Count(const char* text, int low, int high, const char* name) {
  try {
    return static_cast<int>(owconv::ParseCount(name, text, high, low));
  } catch (const owconv::UsageError& error) {
    Usage(error.Message());
  }
}

// Sizes are written as for the rest of owconv.
uint64_t Size(const char* text, const char* name) {
  try {
    return owconv::ParseSize(name, text);
  } catch (const owconv::UsageError& error) {
    Usage(error.Message());
  }
}

// Sets --max-connections, its default shrunk if need be to what the
// process may open: the soft descriptor limit is raised as far as the
// hard one allows (a soft 1024 would hold some 300 connections). False,
// said, when the number asked for does not fit.
bool FitConnections(Options* o) {
  const auto needs = [&](uint64_t connections) {
    return kDescriptorsPerConnection * (connections + kLeavingConnections) + kDescriptorsBesides +
           static_cast<uint64_t>(o->workers);
  };
  const uint64_t wanted = o->maxConnections > 0 ? o->maxConnections : kDefaultConnections;
  const uint64_t limit = RaiseDescriptorLimit(needs(wanted));
  if (limit >= needs(wanted)) {
    o->maxConnections = static_cast<int>(wanted);
  } else if (o->maxConnections > 0) {
    fprintf(stderr,
            "owconv serve: --max-connections %d needs %llu descriptors; this process may "
            "open %llu (ulimit -n)\n",
            o->maxConnections, static_cast<unsigned long long>(needs(wanted)),
            static_cast<unsigned long long>(limit));
    return false;
  } else {
    const uint64_t fit =
        limit > needs(1) ? (limit - needs(0)) / kDescriptorsPerConnection : uint64_t{1};
    o->maxConnections = static_cast<int>(fit);
  }
  o->maxConnectionsPerClient = std::min(o->maxConnectionsPerClient, o->maxConnections);
  return true;
}

Options Parse(int argc, char** argv) {
  Options o;
  enum {
    kListen = 1,
    kWorkers,
    kMaxBytes,
    kTimeout,
    kHeaderTimeout,
    kMinRate,
    kQueue,
    kWorkerMemory,
    kMaxOutput,
    kMaxConnections,
    kMaxConnectionsPerClient,
    kFilter,
    kWorker,
    kFloor
  };
  const option longs[] = {
      {"listen", required_argument, nullptr, kListen},
      {"workers", required_argument, nullptr, kWorkers},
      {"max-bytes", required_argument, nullptr, kMaxBytes},
      {"timeout", required_argument, nullptr, kTimeout},
      {"header-timeout", required_argument, nullptr, kHeaderTimeout},
      {"min-rate", required_argument, nullptr, kMinRate},
      {"queue", required_argument, nullptr, kQueue},
      {"worker-memory", required_argument, nullptr, kWorkerMemory},
      {"max-output", required_argument, nullptr, kMaxOutput},
      {"max-connections", required_argument, nullptr, kMaxConnections},
      {"max-connections-per-client", required_argument, nullptr, kMaxConnectionsPerClient},
      {"filter", required_argument, nullptr, kFilter},
      {"worker", no_argument, nullptr, kWorker},
      {"bench-floor", no_argument, nullptr, kFloor},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt_long(argc - 1, argv + 1, "", longs, nullptr)) != -1;) {
    switch (c) {
      case kListen: {
        const std::string value = optarg;
        const size_t colon = value.rfind(':');
        if (colon == std::string::npos) Usage("--listen takes HOST:PORT");
        o.host = value.substr(0, colon);
        o.port = Count(value.c_str() + colon + 1, 1, 65535, "--listen port");
        break;
      }
      case kWorkers: o.workers = Count(optarg, 1, 256, "--workers"); break;
      case kMaxBytes: o.maxBytes = Size(optarg, "--max-bytes"); break;
      case kTimeout: o.timeout = Count(optarg, 1, 3600, "--timeout"); break;
      case kHeaderTimeout: o.headerTimeout = Count(optarg, 1, 3600, "--header-timeout"); break;
      case kMinRate: o.minRate = Size(optarg, "--min-rate"); break;
      case kQueue: o.queue = Count(optarg, 0, 100000, "--queue"); break;
      case kWorkerMemory: o.limits.addressSpace = Size(optarg, "--worker-memory"); break;
      case kMaxOutput: o.limits.packageBytes = Size(optarg, "--max-output"); break;
      case kMaxConnections:
        o.maxConnections = Count(optarg, 1, kMostConnections, "--max-connections");
        break;
      case kMaxConnectionsPerClient:
        o.maxConnectionsPerClient =
            Count(optarg, 1, kMostConnections, "--max-connections-per-client");
        break;
      case kFilter: o.filter = optarg; break;
      case kWorker: o.worker = true; break;
      case kFloor: o.floor = true; break;
      default: Usage(std::string("unknown option ") + argv[optind]);
    }
  }
  if (optind != argc - 1) Usage("serve takes no file names");
  if (o.filter.empty()) {
    const char* fromEnvironment = getenv("OWCONV_FILTER");
    o.filter = fromEnvironment && *fromEnvironment ? fromEnvironment : vwhost::DefaultFilterPath();
  }
  if (o.workers == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    o.workers = cores ? static_cast<int>(cores) : 1;
  }
  return o;
}

}  // namespace

int Serve(int argc, char** argv) {
  Server server;
  server.options = Parse(argc, argv);
  const Options& o = server.options;
  if (o.worker) return RunWorker(3, o.filter, o.limits);
  server.pagePolicy = PagePolicy();
  if (!FitConnections(&server.options)) return 1;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1)
    Usage("--listen takes an IPv4 address and a port");

  // Signals are taken by sigwait below; every thread started from here on
  // inherits the mask, so none is interrupted by them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  char program[4096];
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) {
    fprintf(stderr, "owconv serve: cannot find its own program\n");
    return 1;
  }
  program[n] = 0;
  server.pool = std::make_unique<Pool>(
      program,
      std::vector<std::string>{"serve", "--worker", "--filter", o.filter, "--worker-memory",
                               std::to_string(o.limits.addressSpace), "--max-output",
                               std::to_string(o.limits.packageBytes)},
      o.workers, o.queue);
  std::string error;
  if (!server.pool->Start(&error)) {
    fprintf(stderr, "owconv serve: %s\n", error.c_str());
    return 1;
  }
  MHD_Daemon* daemon = MHD_start_daemon(
      // poll, not select: a connection's descriptor may be past FD_SETSIZE.
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL_INTERNAL_THREAD | MHD_USE_ITC |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, &Handle, &server, MHD_OPTION_SOCK_ADDR, &address,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(o.timeout), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(o.maxConnections + kLeavingConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(o.maxConnectionsPerClient),
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, &server, MHD_OPTION_NOTIFY_CONNECTION, &Connected,
      &server, MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "owconv serve: cannot listen on %s:%d: %s\n", o.host.c_str(), o.port,
            strerror(errno));
    return 1;
  }
  std::thread watchdog(&Watch, &server);
  fprintf(stderr, "owconv serve: listening on http://%s:%d/ with %d workers\n", o.host.c_str(),
          o.port, o.workers);
  for (;;) {
    int sig;
    if (sigwait(&signals, &sig) != 0) continue;
    if (sig == SIGHUP) {
      fprintf(stderr, "owconv serve: SIGHUP: replacing the workers\n");
      server.pool->Reload();
      continue;
    }
    break;
  }
  // Stop taking connections and let those in flight finish, up to their
  // own time limit and a little more. Connections the system had already
  // accepted for us are taken too: their clients sent their requests.
  server.stopping = true;
  const int listener = MHD_quiesce_daemon(daemon);
  if (listener >= 0) {
    // A connection the system completes after the last accept would be
    // reset when the socket closes, its request perhaps sent. A filter
    // that drops every packet keeps new handshakes from completing, so
    // their clients, trying again, find the port closed: refused, not
    // lost. Those already queued are taken below. (Measured under load:
    // 4 of 60 runs of the SIGTERM test saw such a reset without it, 1 of
    // 80 with it, from a handshake under way as the filter came.)
    sock_filter dropAll[] = {BPF_STMT(BPF_RET | BPF_K, 0)};
    sock_fprog program = {1, dropAll};
    setsockopt(listener, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
    for (;;) {
      sockaddr_storage peer;
      socklen_t size = sizeof peer;
      const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) break;
      if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&peer), size) != MHD_YES)
        close(fd);
    }
    close(listener);
  }
  // A connection with no request yet is one whose request is still
  // coming, for a few seconds at least from the signal or its start (a
  // client starved of the processor on a busy machine may take that long
  // between its connect and its send); one idle between requests is let
  // go.
  const auto stopped = Clock::now();
  const auto deadline = stopped + std::chrono::seconds(2 * o.timeout);
  const auto grace = std::chrono::seconds(std::min(kNewConnectionGrace, o.headerTimeout));
  auto busy = [&] {
    if (server.inFlight > 0) return true;
    std::lock_guard<std::mutex> lock(server.peersMutex);
    const auto now = Clock::now();
    for (const Peer* peer : server.peers) {
      if (!peer->served && !peer->dropped && now - std::max(peer->since, stopped) < grace)
        return true;
    }
    return false;
  };
  while (busy() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MHD_stop_daemon(daemon);
  {
    std::lock_guard<std::mutex> lock(server.peersMutex);
    server.watchDone = true;
  }
  server.watch.notify_one();
  watchdog.join();
  server.pool->Stop();
  fprintf(stderr, "owconv serve: stopped\n");
  return 0;
}

}  // namespace owserve
