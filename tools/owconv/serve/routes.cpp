/*
 * Turns a method and path into a Route and later answers by it. Handle calls FindRoute once the
 * head is in, learns from the result whether to spool a body, and calls Answer when the request is
 * complete. Answer tries the endpoints that need no worker first; what is left goes to Convert.
 */
#include "serve/routes.h"

#include <string>

#include <nlohmann/json.hpp>

#include "serve/familiar/listings.h"
#include "serve/familiar/routes.h"
#include "serve/http.h"
#include "serve/page.h"
#include "serve/relay.h"
#include "serve/server.h"

#ifndef OWCONV_VERSION
#define OWCONV_VERSION "unknown"
#endif

namespace owserve {
namespace {

constexpr size_t kFloorBytes = 4096;

}  // namespace

Route FindRoute(const std::string& method, const std::string& path, MHD_Connection* c) {
  using F = vwrequest::Format;
  const bool get = method == "GET" || method == "HEAD";
  const bool put = method == "PUT" || method == "POST";
  if (const std::optional<Route> familiar = FindFamiliarRoute(method, path, c)) return *familiar;
  if (get) {
    // The label is the path past its slash, so "/health" gives "health". It points into the
    // caller's string, which must stay unchanged while the route is used; Handle passes the
    // Request's own path.
    if (path == "/health" || path == "/version" || path == "/metrics") return {path.c_str() + 1};
    if (FindPageFile(path)) return {"page"};
    return {};
  }
  if (!put) return {};
  if (path == "/convert") return {"convert", true};
  if (path == "/index") return {"index", true, F::kIndex};
  return {};
}

MHD_Result Answer(Server* server, MHD_Connection* c, Request* r) {
  // Held as a string so that the comparisons below are of text, not of pointers.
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
    // Persistent means the library neither copies nor frees the body, so the page file's bytes
    // must outlive the response.
    MHD_Response* response = MHD_create_response_from_buffer(
        file->body.size(), const_cast<char*>(file->body.data()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", file->type.data());
    MHD_add_response_header(response, "Content-Security-Policy", server->pagePolicy.c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    r->out += file->body.size();
    return Queue(c, r, 200, response);
  }
  if (r->route.Familiar() && !r->route.body) return AnswerListing(c, r);
  if (endpoint == "version")
    return Send(c, r, 200, "owconv " OWCONV_VERSION "\n", "text/plain; charset=utf-8");
  if (endpoint == "metrics") {
    return Send(c, r, 200,
                server->metrics.Text(server->pool->Restarts(), server->pool->Workers(),
                                     server->pool->Idle()),
                "text/plain; version=0.0.4; charset=utf-8");
  }
  // With floor set, the body has still been spooled by Handle, but the answer is 4096 x's and no
  // worker is asked.
  if (server->options.floor)
    return Send(c, r, 200, std::string(kFloorBytes, 'x'), "text/plain; charset=utf-8");
  return Convert(server, c, r);
}

}  // namespace owserve
