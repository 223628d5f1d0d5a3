#include "serve/requests.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "host/engine/anonymous_file.h"
#include "host/io/write_all.h"
#include "serve/ending_status.h"
#include "serve/http.h"
#include "serve/query.h"
#include "serve/request_id.h"
#include "serve/routes.h"
#include "serve/server.h"

namespace owserve {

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
    r->id = RequestId(c);
    r->route = FindRoute(r->method, r->path, c);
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
      const vwrequest::Refusal wrong = ReadQuery(c, r);
      if (!wrong.empty())
        return SendError(c, r, StatusOf(vwrequest::Ending::kRefused).status, wrong);
    }
    server->Enter(r->peer, Peer::Phase::kBody);
    if (framing.length > server->options.maxBytes)
      return SendError(c, r, 413, "the body is over --max-bytes");
    r->lingers = false;
    r->file = vwengine::AnonymousFile();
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
    if (vwio::WriteAll(r->file, upload, *uploadSize) != 0) return MHD_NO;
    *uploadSize = 0;
    return MHD_YES;
  }
  server->Enter(r->peer, Peer::Phase::kBusy);
  if (r->tooBig) return SendError(c, r, 413, "the body is over --max-bytes");
  if (r->route.body && r->in == 0)
    return SendError(c, r, 400, "the body is empty: send the document");
  return Answer(server, c, r);
}

}  // namespace owserve
