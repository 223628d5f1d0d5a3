// What a request asks for, from its method and path, and the answer of
// each endpoint that needs no worker.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_ROUTES_H
#define VUDIR_TOOLS_OWCONV_SERVE_ROUTES_H

#include <microhttpd.h>

#include <string>

#include "host/request/formats.h"

namespace owserve {

struct Server;
struct Request;

// How a conversion's output is answered: as it is, or wrapped as the
// familiar API answers (familiar_api.h).
enum class Wrap { kNone, kTikaJson, kRmeta, kDetect };
struct Route {
  const char* endpoint = nullptr;  // the label in the log and the metrics
  bool body = false;
  vwrequest::Format format = vwrequest::Format::kText;
  Wrap wrap = Wrap::kNone;
};

// The route of a method and path; null endpoint for none.
Route FindRoute(const std::string& method, const std::string& path, MHD_Connection* c);

// Answers a request whose head and body are in, by its route.
MHD_Result Answer(Server* server, MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
