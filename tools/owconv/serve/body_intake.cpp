/*
 * Reads from the request's head how its body is wrapped, then unwraps it into the spool file. Each
 * piece passes through the decoding first, then through the form if there is one, and ends in
 * Spool. A refusal from a later stage travels back through the earlier ones to Take's caller.
 * Finish must come after the last piece, since only then can a missing end or an empty document be
 * told.
 */
#include "serve/body_intake.h"

#include <strings.h>

#include <string_view>

#include "host/io/write_all.h"
#include "serve/header_parameters.h"
#include "serve/header_text.h"

namespace owserve {
namespace {

// The media type of a Content-Type, lower-cased, without its parameters.
std::string MediaType(std::string_view value) {
  // "Multipart/Form-Data; boundary=x" gives "multipart/form-data".
  value = value.substr(0, value.find(';'));
  std::string type;
  for (char c : value)
    if (c != ' ' && c != '\t') type += AsciiLower(c);
  return type;
}

// Every Content-Encoding header's value, joined as one list.
std::string CodingValues(MHD_Connection* c) {
  std::string values;
  // Walks the headers because a lookup by name gives just one value. Two headers, gzip and
  // deflate, become "gzip,deflate,", and ReadCoding skips the empty element at the end.
  MHD_get_connection_values(
      c, MHD_HEADER_KIND,
      [](void* context, MHD_ValueKind, const char* key, const char* value) {
        std::string* values = static_cast<std::string*>(context);
        if (strcasecmp(key, "Content-Encoding") == 0) (*values += value ? value : "") += ',';
        return MHD_YES;
      },
      &values);
  return values;
}

}  // namespace

std::optional<BodyShape> ReadBodyShape(MHD_Connection* c, BodyRefusal* refusal) {
  BodyShape shape;
  const std::optional<Coding> coding = ReadCoding(CodingValues(c), refusal);
  if (!coding) return std::nullopt;
  shape.coding = *coding;
  const char* type = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Type");
  const std::string media = MediaType(type ? type : "");
  if (media == "multipart/form-data") {
    ForEachParameter(type, [&](std::string_view name, std::string value) {
      if (SameAsciiText(name, "boundary")) shape.boundary = std::move(value);
    });
    if (shape.boundary.empty()) {
      *refusal = {400, "the multipart/form-data Content-Type has no boundary"};
      return std::nullopt;
    }
    shape.form = true;
  } else if (media.starts_with("multipart/")) {
    *refusal = {415, "Content-Type: " + media +
                         " is not served: send the document as it is, or as multipart/form-data"};
    return std::nullopt;
  }
  return shape;
}

// The decoding's sink looks at `form_` on each call, not now, so the form can be opened afterwards
// in the body. Both sinks hold `this`, so the object must stay where it was built.
BodyIntake::BodyIntake(MHD_Connection* c, const BodyShape& shape, int file, uint64_t maxBytes)
    : file_(file),
      decoding_(shape.coding, maxBytes, [this](const char* data, size_t size) -> BodyRefusal {
        return form_ ? form_->Take(data, size) : Spool(data, size);
      }) {
  if (!shape.form) return;
  form_ = BodyForm::Open(c, shape.boundary,
                         [this](const char* data, size_t size) { return Spool(data, size); });
  // The processor reads the parameter by its lower-case name alone.
  if (!form_)
    broken_ = {
        400, "the multipart/form-data Content-Type cannot be read: write boundary= in lower case"};
}

BodyRefusal BodyIntake::Spool(const char* data, size_t size) {
  if (vwio::WriteAll(file_, data, size) != 0) return {500, "no room for the body"};
  documentBytes_ += size;
  return {};
}

BodyRefusal BodyIntake::Take(const char* data, size_t size) {
  if (broken_) return broken_;
  taken_ += size;
  return decoding_.Take(data, size);
}

BodyRefusal BodyIntake::Finish() {
  const BodyRefusal empty{400, "the body is empty: send the document"};
  // Nothing sent says so before any framing it lacks.
  if (taken_ == 0) return empty;
  if (broken_) return broken_;
  // The decoding is asked first: a compressed stream cut short also leaves its form unclosed, and
  // the cut is the cause to report.
  if (BodyRefusal refused = decoding_.Finish()) return refused;
  if (form_) {
    if (BodyRefusal refused = form_->Finish()) return refused;
  }
  // Framing can be whole around nothing, such as a file part without bytes, so the spooled bytes
  // are what counts.
  return documentBytes_ == 0 ? empty : BodyRefusal{};
}

}  // namespace owserve
