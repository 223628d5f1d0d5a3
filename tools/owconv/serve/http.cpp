/*
 * Builds and queues the answers and reads the parts of a request where the exact bytes matter.
 * SendError picks plain text or JSON by the route and hands over to Send, which copies the body
 * into a response and ends in Queue, where the request id, the status and any Connection: close
 * are set. The query readers and ReadFraming only collect what the connection holds and leave
 * judging it to their callers.
 */
#include "serve/http.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <nlohmann/json.hpp>

#include "serve/request_id.h"

namespace owserve {

// Takes over `response`: the library holds its own reference once it is queued, so ours is dropped
// whether or not queuing worked, and the caller must not use it again.
MHD_Result Queue(MHD_Connection* c, Request* r, int status, MHD_Response* response) {
  if (!response) return MHD_NO;
  if (r->server->stopping || r->lingers) MHD_add_response_header(response, "Connection", "close");
  MHD_add_response_header(response, kRequestIdHeader, r->id.c_str());
  r->status = status;
  const MHD_Result ok = MHD_queue_response(c, status, response);
  MHD_destroy_response(response);
  return ok;
}

MHD_Result Send(MHD_Connection* c, Request* r, int status, const std::string& body,
                const char* type) {
  // Copied, because `body` may be a temporary, as SendError's is, and the library sends after this
  // returns.
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  MHD_add_response_header(response, "Content-Type", type);
  if (status == 503)
    MHD_add_response_header(response, "Retry-After", std::to_string(kRetryAfterSeconds).c_str());
  r->out += body.size();
  return Queue(c, r, status, response);
}

MHD_Result SendError(MHD_Connection* c, Request* r, int status, const std::string& message) {
  if (r->route.ErrorsAsText())
    return Send(c, r, status, message + "\n", "text/plain; charset=utf-8");
  return Send(c, r, status, nlohmann::json{{"error", message}, {"status", status}}.dump() + "\n",
              "application/json; charset=utf-8");
}

std::optional<std::string_view> QueryValue(MHD_Connection* c, const char* key) {
  const char* value = nullptr;
  size_t size = 0;
  if (MHD_lookup_connection_value_n(c, MHD_GET_ARGUMENT_KIND, key, strlen(key), &value, &size) !=
      MHD_YES)
    return std::nullopt;
  // The view points into the connection's own storage, so it must not outlive the request.
  return value ? std::string_view(value, size) : std::string_view();
}

std::vector<std::string_view> QueryValues(MHD_Connection* c, const char* key) {
  struct Wanted {
    std::string_view key;
    std::vector<std::string_view> values;
  } wanted{key, {}};
  MHD_get_connection_values_n(
      c, MHD_GET_ARGUMENT_KIND,
      [](void* context, MHD_ValueKind, const char* k, size_t kSize, const char* value,
         size_t size) {
        Wanted* w = static_cast<Wanted*>(context);
        if (std::string_view(k, kSize) == w->key)
          w->values.push_back(value ? std::string_view(value, size) : std::string_view());
        return MHD_YES;
      },
      &wanted);
  return wanted.values;
}

Framing ReadFraming(MHD_Connection* c) {
  Framing f;
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* context, MHD_ValueKind, const char* key, const char* value) {
        Framing* f = static_cast<Framing*>(context);
        if (!value) value = "";
        if (strcasecmp(key, "Content-Length") == 0) {
          // Lengths are compared as text: 5 and 05 count as different.
          if (f->lengths++ == 0) {
            f->firstLength = value;
          } else if (f->firstLength != value) {
            f->lengthsDiffer = true;
          }
        } else if (strcasecmp(key, "Transfer-Encoding") == 0) {
          ++f->encodings;
          // The last header's coding stays here, but Unknown() consults `chunked` only when there
          // was exactly one.
          f->chunked = strcasecmp(value, "chunked") == 0;
        }
        return MHD_YES;
      },
      &f);
  // The library has refused a length that is not digits already.
  if (f.lengths > 0) f.length = strtoull(f.firstLength.c_str(), nullptr, 10);
  // Chunks announce a body whose size is not known yet; a Content-Length of 0 announces none.
  f.body = f.encodings > 0 || f.length > 0;
  return f;
}

}  // namespace owserve
