#include "serve/requests.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "serve/content_disposition.h"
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
    if (const char* disposition =
            MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Disposition")) {
      r->fileName = DispositionFileName(disposition).value_or("");
      if (const char* wrong = NameRefusal(r->fileName)) return SendError(c, r, 400, wrong);
    }
    server->Enter(r->peer, Peer::Phase::kBody);
    if (framing.length > server->options.maxBytes) return SendError(c, r, 413, kOverMaxBytes);
    BodyRefusal refused;
    const std::optional<BodyShape> shape = ReadBodyShape(c, &refused);
    if (!shape) return SendError(c, r, refused.status, refused.message);
    r->lingers = false;
    // A body sent as it is, of a length given, spools at most that; any
    // other (coded, or sent in chunks) at most --max-bytes.
    const bool lengthKnown = framing.lengths > 0 && shape->coding == Coding::kIdentity;
    const Spool spool =
        OpenSpool(&server->spoolBudget, lengthKnown ? framing.length : server->options.maxBytes);
    r->file = spool.fd;
    r->spooled = spool.reserved;
    if (r->file < 0) return SendError(c, r, 500, "no room for the body");
    r->intake = std::make_unique<BodyIntake>(c, *shape, r->file, server->options.maxBytes);
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    server->Received(r->peer, *uploadSize);
    r->in += *uploadSize;
    // Answered already, or a body that a GET carries and means nothing:
    // what comes is dropped.
    if (r->status || !r->intake) {
      *uploadSize = 0;
      return MHD_YES;
    }
    // A body refused as it comes (one without a length that outgrows the
    // limit, as sent or as decoded, or one whose framing is wrong): the
    // library answers only once a body is in, so the rest is read and
    // dropped, up to as much again as the limit; a client that sends still
    // more loses its connection.
    if (!r->refusal && r->in > server->options.maxBytes) r->refusal = {413, kOverMaxBytes};
    if (!r->refusal) r->refusal = r->intake->Take(upload, *uploadSize);
    *uploadSize = 0;
    if (r->refusal && r->in / 2 > server->options.maxBytes) return MHD_NO;
    return MHD_YES;
  }
  server->Enter(r->peer, Peer::Phase::kBusy);
  if (!r->refusal && r->intake) r->refusal = r->intake->Finish();
  if (r->refusal) return SendError(c, r, r->refusal.status, r->refusal.message);
  if (r->intake) {
    if (const std::string* name = r->intake->PartFileName()) r->fileName = *name;
  }
  return Answer(server, c, r);
}

}  // namespace owserve
