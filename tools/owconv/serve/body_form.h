// A body sent as multipart/form-data, what HTML forms and `curl -F` send:
// its first file part is the document, streamed out as the library's post
// processor finds it; the framing around it never reaches the document.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_BODY_FORM_H
#define VUDIR_TOOLS_OWCONV_SERVE_BODY_FORM_H

#include <microhttpd.h>
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "serve/body_refusal.h"
#include "serve/form_heads.h"

namespace owserve {

class BodyForm {
 public:
  // Where the document's bytes go; a refusal stops the form.
  using Sink = std::function<BodyRefusal(const char* data, size_t size)>;

  // The form of the request on `c`, whose Content-Type names `boundary`;
  // null when the post processor cannot read that Content-Type.
  static std::unique_ptr<BodyForm> Open(MHD_Connection* c, const std::string& boundary, Sink sink);
  ~BodyForm();
  BodyForm(const BodyForm&) = delete;
  BodyForm& operator=(const BodyForm&) = delete;

  // The form's bytes as they come (decoded already, if they were sent
  // compressed).
  BodyRefusal Take(const char* data, size_t size);
  // The form is in: it must have closed, and held one file part.
  BodyRefusal Finish();
  // The file name of the document's part, as data.
  const std::string& FileName() const { return fileName_; }

 private:
  BodyForm(const std::string& boundary, Sink sink) : sink_(std::move(sink)), heads_(boundary) {}
  static MHD_Result Part(void* self, MHD_ValueKind, const char* name, const char* fileName,
                         const char* type, const char* encoding, const char* data, uint64_t offset,
                         size_t size);
  BodyRefusal Read(const char* name, const char* fileName, const char* encoding, const char* data,
                   uint64_t offset, size_t size);

  Sink sink_;
  FormHeads heads_;
  MHD_PostProcessor* processor_ = nullptr;
  BodyRefusal refusal_;
  int fileParts_ = 0;
  // The part being read: its name and file name, whether it is the
  // document, and how much of it has come.
  std::string partName_, partFileName_;
  bool inPart_ = false, inDocument_ = false;
  uint64_t partBytes_ = 0;
  std::string fileName_;
};

}  // namespace owserve

#endif
