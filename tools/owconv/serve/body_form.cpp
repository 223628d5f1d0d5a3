#include "serve/body_form.h"

#include <strings.h>

#include "serve/content_disposition.h"

namespace owserve {
namespace {

// What the post processor holds of a part's head at most: a part whose
// head is longer is not read.
constexpr size_t kPartHeadBytes = 4096;

// The part encodings that leave the bytes as they are; any other would
// have to be undone, and forms never send one.
bool Unencoded(const char* encoding) {
  return !encoding || !*encoding || strcasecmp(encoding, "binary") == 0 ||
         strcasecmp(encoding, "8bit") == 0 || strcasecmp(encoding, "7bit") == 0;
}

}  // namespace

std::unique_ptr<BodyForm> BodyForm::Open(MHD_Connection* c, const std::string& boundary,
                                         Sink sink) {
  std::unique_ptr<BodyForm> form(new BodyForm(boundary, std::move(sink)));
  form->processor_ = MHD_create_post_processor(c, kPartHeadBytes, &BodyForm::Part, form.get());
  if (!form->processor_) return nullptr;
  return form;
}

BodyForm::~BodyForm() {
  if (processor_) MHD_destroy_post_processor(processor_);
}

MHD_Result BodyForm::Part(void* self, MHD_ValueKind, const char* name, const char* fileName,
                          const char*, const char* encoding, const char* data, uint64_t offset,
                          size_t size) {
  BodyForm* form = static_cast<BodyForm*>(self);
  form->refusal_ = form->Read(name, fileName, encoding, data, offset, size);
  return form->refusal_ ? MHD_NO : MHD_YES;
}

BodyRefusal BodyForm::Read(const char* name, const char* fileName, const char* encoding,
                           const char* data, uint64_t offset, size_t size) {
  const std::string partName = name ? name : "";
  const std::string partFileName = fileName ? fileName : "";
  // A part begins at offset 0; the processor may say so twice for a part
  // that has had no bytes yet.
  const bool begins = offset == 0 && (!inPart_ || partBytes_ > 0 || partName != partName_ ||
                                      partFileName != partFileName_);
  if (begins) {
    inPart_ = true;
    inDocument_ = false;
    partBytes_ = 0;
    partName_ = partName;
    partFileName_ = partFileName;
    if (const char* wrong = NameRefusal(partName)) return {400, wrong};
    if (const char* wrong = NameRefusal(partFileName)) return {400, wrong};
    if (fileName) {
      if (++fileParts_ > 1) return {400, "the form has more than one file part: send one document"};
      if (!Unencoded(encoding)) {
        return {415, std::string("a form part's Content-Transfer-Encoding: ") + encoding +
                         " is not served: send the file as it is"};
      }
      inDocument_ = true;
      fileName_ = partFileName;
    }
  }
  partBytes_ += size;
  if (!inDocument_ || size == 0) return {};
  return sink_(data, size);
}

BodyRefusal BodyForm::Take(const char* data, size_t size) {
  if (refusal_) return refusal_;
  if (!heads_.Take(std::string_view(data, size)))
    return refusal_ = {400, "a form part's head holds a NUL byte"};
  if (MHD_post_process(processor_, data, size) == MHD_YES) return {};
  if (refusal_) return refusal_;
  return {400, "the form's framing is damaged"};
}

BodyRefusal BodyForm::Finish() {
  if (refusal_) return refusal_;
  // The processor says at its end whether the form closed.
  const MHD_Result closed = MHD_destroy_post_processor(processor_);
  processor_ = nullptr;
  if (refusal_) return refusal_;
  if (closed != MHD_YES) return {400, "the form ends before its closing boundary"};
  if (fileParts_ == 0) return {400, "the form has no file part: send the document as a file"};
  return {};
}

}  // namespace owserve
