// Whole conversions, through a write callback or into a buffer.
#include <stdlib.h>
#include <string.h>

#include "host/api/handles.h"
#include "host/convert/output.h"
#include "host/request/request.h"

namespace {

// Runs a whole conversion and hands its output to the caller's write function or to a growing heap
// buffer. The three conversion entry points meet in Convert, which borrows the handles, checks the
// request, claims the input and only then decodes. Output reaches the caller through a Writer; the
// buffer variant supplies Append as that function. StatusOf then turns the ending into the status
// and message that the caller gets.
struct Writer {
  vwhost_write_fn write;
  void* opaque;
};

// Adapts the caller's convention, where 0 means success, to the bool that Output expects, where
// true does.
bool WriteThrough(void* context, const char* data, size_t size) {
  const Writer& writer = *static_cast<Writer*>(context);
  return writer.write(writer.opaque, data, size) == 0;
}

// The one place an ending becomes a status. A read error of the input
// says more than the early end it made.
vwhost_status StatusOf(const vwrequest::ConversionResult& converted, const vwapi::Input& input,
                       vwhost_result* result) {
  using vwrequest::Ending;
  Ending ending = converted.ending;
  std::string message = input.name + ": " + converted.message;
  uint64_t offset = ending == Ending::kEndedEarly ? converted.endedAt : 0;
  // A failed write is tested first, so a read error on the same input doesn't replace it.
  if (ending == Ending::kOutputFailed) {
    message = input.name + ": the output could not be written";
  } else if (const std::string why = input.source->ReadError();
             !why.empty() && ending != Ending::kNotADocument) {
    // This overrides even a complete ending: input that stopped on a read error is not reported as
    // whole.
    ending = Ending::kReadFailed;
    message = input.name + ": " + why;
    offset = converted.endedAt;
  }
  if (ending == Ending::kComplete) return vwapi::Ok(result);
  // A refusal's message goes out as it stands, without the input's name in front.
  if (ending == Ending::kRefused) message = converted.message;
  return vwapi::Report(result, vwapi::StatusOf(ending), message, offset);
}

vwhost_status Convert(const vwhost_filter* filter, const vwhost_source* source,
                      const vwhost_options* options, Writer writer, vwhost_result* result) {
  // These shares must last the whole call, since the engine and input used below belong to them.
  const vwapi::Borrowed used = vwapi::Borrow(filter, source, options);
  if (!used.refused.empty()) return vwapi::BadArgument(result, used.refused);
  vwengine::Filter& engine = *used.filter;
  vwapi::Input* input = used.input.get();
  const vwrequest::ConversionRequest& request = *used.request;
  if (writer.write == nullptr) return vwapi::BadArgument(result, "no write function");
  // Font families are not checked: formats without them leave them out.
  if (vwrequest::Refusal why = vwrequest::CheckLayout(request); !why.empty())
    return vwapi::BadArgument(result, "layout " + why);
  if (vwrequest::Refusal why = vwrequest::CheckFormatBuilt(request.format); !why.empty())
    return vwapi::BadArgument(result, why);
  // Claimed before readOn is looked at, because that flag is a plain bool which only the claim
  // guards here.
  const vwapi::Claim claim(input->busy);
  if (!claim.Held()) return vwapi::BadArgument(result, vwapi::InUse(*input));
  // Its start has gone by: a stream is read once.
  if (input->readOn && input->source->IsStream())
    return vwapi::BadArgument(result, input->name + ": a stream is read once");
  // Set before decoding, so a conversion that fails midway still uses up a stream, while the
  // refusals above don't.
  input->readOn = true;
  vwrequest::ConversionResult converted;
  if (request.strict) {
    // Nothing may be written before the end is known.
    vwconvert::Output kept;
    converted = vwconvert::ConvertSource(engine, request, input->name, *input->source, kept);
    if (converted.kept) {
      const std::string text = kept.Take();
      if (!text.empty() && writer.write(writer.opaque, text.data(), text.size()) != 0) {
        converted.ending = vwrequest::Ending::kOutputFailed;
      }
    }
  } else {
    vwconvert::Output out(&WriteThrough, &writer);
    converted = vwconvert::ConvertSource(engine, request, input->name, *input->source, out);
    // Flushing sends what is still held back; a failure here replaces whatever ending the decoder
    // gave.
    if (!out.Flush()) converted.ending = vwrequest::Ending::kOutputFailed;
  }
  return StatusOf(converted, *input, result);
}

// A buffer that grows as the output comes, handed over whole.
struct Buffer {
  char* data = nullptr;
  size_t size = 0, capacity = 0;
  bool outOfMemory = false;
};

// Returns 0 on success, as a write function must.
int Append(void* opaque, const void* data, size_t size) {
  Buffer& buffer = *static_cast<Buffer*>(opaque);
  // The comparison is <= so that one byte always stays spare for the NUL. In an empty buffer 4095
  // bytes get a capacity of 4096, but 4096 bytes get 8192.
  if (buffer.capacity - buffer.size <= size) {
    size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity;
    while (capacity - buffer.size <= size) capacity *= 2;
    // A failed realloc leaves the old block valid, so buffer.data is replaced only after the check
    // and can still be freed.
    auto* grown = static_cast<char*>(realloc(buffer.data, capacity));
    if (grown == nullptr) {
      // The return value alone would look like any failed write; this flag lets the entry point
      // report lack of memory.
      buffer.outOfMemory = true;
      return 1;
    }
    buffer.data = grown;
    buffer.capacity = capacity;
  }
  memcpy(buffer.data + buffer.size, data, size);
  buffer.size += size;
  return 0;
}

}  // namespace

extern "C" {

vwhost_status vwhost_convert(vwhost_filter* filter, vwhost_source* source,
                             const vwhost_options* options, vwhost_write_fn write, void* opaque,
                             vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    return Convert(filter, source, options, {write, opaque}, result);
  });
}

vwhost_status vwhost_convert_path(vwhost_filter* filter, const char* path,
                                  const vwhost_options* options, vwhost_write_fn write,
                                  void* opaque, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    // Checked before the path is opened, so an unusable filter is reported first.
    if (!vwapi::IsOpen(filter, vwapi::Handle::Kind::kFilter))
      return vwapi::BadArgument(result, vwapi::Unusable(filter, vwapi::Handle::Kind::kFilter));
    // The library's own, never the caller's: freed at once, not kept as a
    // closed handle.
    std::unique_ptr<vwhost_source> source(vwhost_source_path(path, result));
    if (!source) return result != nullptr ? result->status : VWHOST_READ_FAILED;
    return Convert(filter, source.get(), options, {write, opaque}, result);
  });
}

vwhost_status vwhost_convert_to_buffer(vwhost_filter* filter, vwhost_source* source,
                                       const vwhost_options* options, char** data, size_t* size,
                                       vwhost_result* result) {
  if (data == nullptr || size == nullptr)
    return vwapi::BadArgument(result, "no place for the buffer");
  *data = nullptr;
  *size = 0;
  // Declared outside the guarded body, so that its memory can still be freed when an exception
  // ends the conversion.
  Buffer buffer;
  const vwhost_status status = vwapi::Guarded(result, [&] {
    return Convert(filter, source, options, {&Append, &buffer}, result);
  });
  const bool kept = status == VWHOST_OK || status == VWHOST_ENDED_EARLY;
  // Appending nothing still secures room for the NUL: with no output at all, 0 - 0 <= 0 holds and
  // 4096 bytes are allocated, so the caller gets an empty string, not null.
  if (!kept || Append(&buffer, "", 0) != 0) {
    free(buffer.data);
    // If kept is true here, that last Append failed.
    if (kept || buffer.outOfMemory) return vwapi::Report(result, VWHOST_NO_MEMORY, "out of memory");
    return status;
  }
  buffer.data[buffer.size] = '\0';
  *data = buffer.data;
  *size = buffer.size;
  // An early end is returned as such, together with the text converted so far.
  return status;
}

// Pairs with the realloc in Append; null is allowed and does nothing.
void vwhost_free(void* data) {
  free(data);
}

}  // extern "C"
