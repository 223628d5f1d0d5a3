// The metadata object the familiar API answers for a document: the keys
// its clients read (Content-Type, X-TIKA:Parsed-By as a list,
// X-TIKA:content and its handler, the parse time, resourceName,
// Content-Length), what we know of the document under the documented
// names and our own owconv:* keys, and an ending early recorded as the
// API records an exception. Every value is a string, as the API has them.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_METADATA_H
#define VUDIR_TOOLS_OWCONV_SERVE_FAMILIAR_METADATA_H

#include <stdint.h>

#include <nlohmann/json.hpp>
#include <string>

#include "serve/protocol.h"
#include "serve/server.h"

namespace owserve {

struct Parsed {
  const Request* request;
  const Result* result;
  const std::string* content;  // the route's view of the document
  uint64_t millis = 0;         // from the job sent to its result
  uint64_t bytes = 0;          // the document's
};

// Whether the body was taken as one of our documents.
bool IsDocument(const Result& result);

// The object; with X-TIKA:content unless the route's handler ignores it.
nlohmann::json Metadata(const Parsed& parsed);

}  // namespace owserve

#endif
