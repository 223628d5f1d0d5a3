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

// How a conversion's output is answered: as it is (streamed when long),
// or held whole and answered as the familiar API answers
// (familiar/answers.h): its content alone, the metadata object with the
// content, an array of it, the metadata without content, one of its
// fields, the embedded files (none), an archive of metadata and text, or
// the detected type.
enum class Wrap { kNone, kContent, kJson, kRmeta, kMeta, kMetaField, kUnpack, kUnpackAll, kDetect };
// What a familiar route's content is, as its metadata names the handler
// that made it; kOurs for our own API.
enum class Handler : uint8_t { kOurs, kText, kHtml, kXhtml, kMarkdown, kIgnore };
struct Route {
  const char* endpoint = nullptr;  // the label in the log and the metrics
  bool body = false;
  vwrequest::Format format = vwrequest::Format::kText;
  Wrap wrap = Wrap::kNone;
  Handler handler = Handler::kOurs;

  bool Familiar() const { return handler != Handler::kOurs; }
  // The familiar API's clients read an error as text, but where the
  // answer they asked for is JSON.
  bool ErrorsAsText() const {
    return Familiar() && wrap != Wrap::kJson && wrap != Wrap::kRmeta && wrap != Wrap::kMeta &&
           wrap != Wrap::kMetaField;
  }
};

// The route of a method and path; null endpoint for none.
Route FindRoute(const std::string& method, const std::string& path, MHD_Connection* c);

// Answers a request whose head and body are in, by its route.
MHD_Result Answer(Server* server, MHD_Connection* c, Request* r);

}  // namespace owserve

#endif
