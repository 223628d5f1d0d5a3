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
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/convert/codepage.h"
#include "host/convert/convert.h"
#include "host/engine/anonymous_file.h"
#include "host/engine/filter.h"
#include "host/engine/save_record.h"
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
// The most connections at once; each holds a thread of the server (not a
// worker) while it sends its request.
constexpr unsigned kMostConnections = 1024;
constexpr unsigned kRetryAfterSeconds = 1;

struct Options {
  std::string host = "127.0.0.1";
  int port = 9998;
  int workers = 0;
  uint64_t maxBytes = uint64_t{64} << 20;
  // A conversion's time limit, and how long a connection may stall
  // (sending its request, reading its answer, or idle between requests).
  int timeout = 30;
  int queue = 64;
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
  bool badFormat = false;  // /convert?format= names none it serves
};

struct Server;

struct Request {
  Clock::time_point start = Clock::now();
  std::string method, path;
  Route route;
  int file = -1;
  uint64_t in = 0, out = 0;
  int status = 0;
  bool tooBig = false;
  ~Request() {
    if (file >= 0) close(file);
  }
};

struct Server {
  Options options;
  std::unique_ptr<Pool> pool;
  Metrics metrics;
  std::atomic<int> inFlight{0};
};

uint64_t ParseSize(const char* text, bool* ok) {
  char* end;
  errno = 0;
  unsigned long long n = strtoull(text, &end, 10);
  *ok = end != text && errno == 0;
  switch (*end) {
    case 'K': n <<= 10, ++end; break;
    case 'M': n <<= 20, ++end; break;
    case 'G': n <<= 30, ++end; break;
    default: break;
  }
  *ok = *ok && *end == 0 && n > 0;
  return n;
}

const char* ContentType(owconv::Format format) {
  switch (format) {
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

MHD_Result Send(MHD_Connection* c, Request* r, int status, const std::string& body,
                const char* type) {
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type);
  if (status == 503)
    MHD_add_response_header(response, "Retry-After", std::to_string(kRetryAfterSeconds).c_str());
  r->status = status;
  r->out += body.size();
  const MHD_Result ok = MHD_queue_response(c, status, response);
  MHD_destroy_response(response);
  return ok;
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
  if (path == "/convert") {
    const char* name = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "format");
    auto format = owconv::FormatNamed(name ? name : "text");
    if (!format || owconv::IsZipFormat(*format) || *format == F::kIndex) {
      Route bad{"convert", true};
      bad.badFormat = true;
      return bad;
    }
    return {"convert", true, *format};
  }
  if (path == "/index") return {"index", true, F::kIndex};
  if (path == "/tika") {
    const char* accept = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Accept");
    std::string a = accept ? accept : "";
    if (a.find("text/html") != std::string::npos) return {"tika", true, F::kHtml};
    if (a.find("application/json") != std::string::npos)
      return {"tika", true, F::kText, Wrap::kTikaJson};
    if (a.find("text/markdown") != std::string::npos) return {"tika", true, F::kMarkdown};
    return {"tika", true, F::kText};
  }
  if (path == "/tika/text") return {"tika", true, F::kText};
  if (path == "/tika/html") return {"tika", true, F::kHtml};
  if (path == "/tika/md") return {"tika", true, F::kMarkdown};
  if (path == "/tika/json") return {"tika", true, F::kText, Wrap::kTikaJson};
  if (path == "/rmeta/text") return {"rmeta", true, F::kText, Wrap::kRmeta};
  if (path == "/detect/stream") return {"detect", true, F::kText, Wrap::kDetect};
  return {};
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
int Next(int socket, Clock::time_point deadline, std::string* payload) {
  static thread_local std::string buffer(kDataBytes + 512, '\0');
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    pollfd p{socket, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;
    const ssize_t n = recv(socket, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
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
  Job job;
  job.format = r->route.wrap == Wrap::kDetect ? kDetectJob : static_cast<uint8_t>(r->route.format);
  if (r->route.endpoint == std::string("convert")) {
    if (r->route.badFormat) return SendError(c, r, 400, "format: text, html, json, md or raw");
    const char* encoding = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "encoding");
    if (encoding && !owconv::Codepage::Find(encoding))
      return SendError(c, r, 400, "encoding: CP437, CP850, CP1252 or LATIN1");
    if (encoding) strncpy(job.codepage, encoding, sizeof job.codepage - 1);
    const char* layout = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "layout");
    job.layout = layout && strcmp(layout, "1") == 0;
    if (job.layout && r->route.format != owconv::Format::kText)
      return SendError(c, r, 400, "layout=1 is for text only");
    const char* from = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "from");
    if (from) {
      if (!vwhost::SaveRecord::FromHex(from))
        return SendError(c, r, 400, "from: a record that /index listed");
      job.hasFrom = 1;
      strncpy(job.from, from, sizeof job.from - 1);
    }
  }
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
  while (!finished &&
         (head.size() < kHeadBytes || !Streams(r->route.format) || r->route.wrap != Wrap::kNone)) {
    const int kind = Next(lease.socket, deadline, &payload);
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
    r->status = 200;
    const MHD_Result ok = MHD_queue_response(c, 200, response);
    MHD_destroy_response(response);
    return ok;
  }
  server->pool->Release(lease);
  server->metrics.Conversion(OutcomeName(result.outcome));
  if (r->route.wrap == Wrap::kDetect) {
    return Send(c, r, 200, result.looksLikeDocument ? kDocumentType : "application/octet-stream",
                "text/plain; charset=utf-8");
  }
  if (result.outcome == Outcome::kNotDocument)
    return SendError(c, r, 422, "not an OfficeWriter document");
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
  r->status = 200;
  r->out += body.size();
  const MHD_Result ok = MHD_queue_response(c, 200, response);
  MHD_destroy_response(response);
  return ok;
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
    MHD_add_response_header(response, "Content-Security-Policy", kPagePolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    r->status = 200;
    r->out += file->body.size();
    const MHD_Result ok = MHD_queue_response(c, 200, response);
    MHD_destroy_response(response);
    return ok;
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

MHD_Result Handle(void* context, MHD_Connection* c, const char* url, const char* method,
                  const char*, const char* upload, size_t* uploadSize, void** state) {
  Server* server = static_cast<Server*>(context);
  Request* r = static_cast<Request*>(*state);
  if (!r) {
    r = new Request;
    *state = r;
    ++server->inFlight;
    r->method = method;
    r->path = url;
    r->route = Find(r->method, r->path, c);
    if (!r->route.endpoint) {
      r->route.endpoint = "other";
      return SendError(c, r, 404, "no such endpoint or method");
    }
    if (!r->route.body) return MHD_YES;
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Length");
    if (length && strtoull(length, nullptr, 10) > server->options.maxBytes) {
      return SendError(c, r, 413, "the body is over --max-bytes");
    }
    r->file = vwhost::AnonymousFile();
    if (r->file < 0) return SendError(c, r, 500, "no room for the body");
    return MHD_YES;
  }
  if (r->status) {
    *uploadSize = 0;  // answered already; what still comes is dropped
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    r->in += *uploadSize;
    // A body without a length that outgrows the limit: the connection is
    // dropped, as the answer could only follow all of it.
    if (r->in > server->options.maxBytes) {
      r->status = 413;
      return MHD_NO;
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
  if (r->route.body && r->in == 0)
    return SendError(c, r, 400, "the body is empty: send the document");
  return Answer(server, c, r);
}

void Completed(void* context, MHD_Connection*, void** state, MHD_RequestTerminationCode code) {
  Server* server = static_cast<Server*>(context);
  Request* r = static_cast<Request*>(*state);
  if (!r) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - r->start).count();
  const int status =
      code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? r->status : (r->status ? r->status : 499);
  std::string path;
  for (char ch : r->path) path += ch > 0x20 && ch < 0x7F ? ch : '?';
  fprintf(stderr, "owconv serve: %s %s %d in=%llu out=%llu %.1fms%s\n", r->method.c_str(),
          path.c_str(), status, static_cast<unsigned long long>(r->in),
          static_cast<unsigned long long>(r->out), seconds * 1000,
          code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? "" : " (connection lost)");
  server->metrics.Request(r->route.endpoint, status, r->in, r->out, seconds);
  delete r;
  *state = nullptr;
  --server->inFlight;
}

[[noreturn]] void Usage(const std::string& message) {
  fprintf(stderr,
          "owconv serve: %s\nUsage: owconv serve [--listen 127.0.0.1:PORT] [--workers N] "
          "[--max-bytes SIZE]\n"
          "                    [--timeout SECONDS] [--queue N] [--filter PATH]\n",
          message.c_str());
  exit(2);
}

int Count(const char* text, int low, int high, const char* name) {
  char* end;
  const long n = strtol(text, &end, 10);
  if (end == text || *end || n < low || n > high) {
    Usage(std::string("invalid ") + name + " (a whole number from " + std::to_string(low) + " to " +
          std::to_string(high) + ")");
  }
  return static_cast<int>(n);
}

Options Parse(int argc, char** argv) {
  Options o;
  enum { kListen = 1, kWorkers, kMaxBytes, kTimeout, kQueue, kFilter, kWorker, kFloor };
  const option longs[] = {{"listen", required_argument, nullptr, kListen},
                          {"workers", required_argument, nullptr, kWorkers},
                          {"max-bytes", required_argument, nullptr, kMaxBytes},
                          {"timeout", required_argument, nullptr, kTimeout},
                          {"queue", required_argument, nullptr, kQueue},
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
      case kMaxBytes: {
        bool ok;
        o.maxBytes = ParseSize(optarg, &ok);
        if (!ok) Usage("invalid --max-bytes (bytes, or a number with K, M or G)");
        break;
      }
      case kTimeout: o.timeout = Count(optarg, 1, 3600, "--timeout"); break;
      case kQueue: o.queue = Count(optarg, 0, 100000, "--queue"); break;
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
  if (o.worker) return RunWorker(3, o.filter);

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
  server.pool = std::make_unique<Pool>(program, o.filter, o.workers, o.queue);
  std::string error;
  if (!server.pool->Start(&error)) {
    fprintf(stderr, "owconv serve: %s\n", error.c_str());
    return 1;
  }
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC |
          MHD_USE_ERROR_LOG,
      0, nullptr, nullptr, &Handle, &server, MHD_OPTION_SOCK_ADDR, &address,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(o.timeout), MHD_OPTION_CONNECTION_LIMIT,
      kMostConnections, MHD_OPTION_NOTIFY_COMPLETED, &Completed, &server, MHD_OPTION_END);
  if (!daemon) {
    fprintf(stderr, "owconv serve: cannot listen on %s:%d: %s\n", o.host.c_str(), o.port,
            strerror(errno));
    return 1;
  }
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
  // own time limit and a little more.
  const int listener = MHD_quiesce_daemon(daemon);
  if (listener >= 0) close(listener);
  const auto deadline = Clock::now() + std::chrono::seconds(2 * o.timeout);
  while (server.inFlight > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MHD_stop_daemon(daemon);
  server.pool->Stop();
  fprintf(stderr, "owconv serve: stopped\n");
  return 0;
}

}  // namespace owserve
