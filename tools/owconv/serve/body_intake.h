// How a request's body becomes the document in its spool file: inflated
// as it arrives if it was sent compressed, taken out of its form if it
// was sent as one, and held to --max-bytes as sent and as decoded. Every
// route that takes a body takes it through here.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_BODY_INTAKE_H
#define VUDIR_TOOLS_OWCONV_SERVE_BODY_INTAKE_H

#include <microhttpd.h>
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "serve/body_decoding.h"
#include "serve/body_form.h"
#include "serve/body_refusal.h"

namespace owserve {

// What the head of a request says of its body: how it is coded and
// whether it is a form.
struct BodyShape {
  Coding coding = Coding::kIdentity;
  bool form = false;
  std::string boundary;  // a form's
};

// The shape of the body of the request on `c`, or the refusal (415) of a
// Content-Type or Content-Encoding that cannot be taken. A multipart body
// other than a form would be taken framing and all, so it is refused;
// any other type is taken as the document itself, as `curl -T` and
// `--data-binary` send it.
std::optional<BodyShape> ReadBodyShape(MHD_Connection* c, BodyRefusal* refusal);

class BodyIntake {
 public:
  // Spools the body of the request on `c` (of `shape`) into `file`.
  BodyIntake(MHD_Connection* c, const BodyShape& shape, int file, uint64_t maxBytes);

  BodyRefusal Take(const char* data, size_t size);
  // The body is in: it must not be empty, what it held must have ended,
  // and held a document.
  BodyRefusal Finish();
  // The file name of a form's document part; null for a body that is the
  // document itself.
  const std::string* PartFileName() const { return form_ ? &form_->FileName() : nullptr; }

 private:
  BodyRefusal Spool(const char* data, size_t size);

  int file_;
  uint64_t taken_ = 0, documentBytes_ = 0;
  std::unique_ptr<BodyForm> form_;
  BodyDecoding decoding_;
  BodyRefusal broken_;  // a form the processor could not open
};

}  // namespace owserve

#endif
