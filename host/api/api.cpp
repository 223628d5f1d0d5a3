// The library's status, filter and option entry points.
#include <stdio.h>
#include <string.h>

#include "host/api/handles.h"
#include "host/api/records.h"
#include "host/engine/save_record.h"
#include "host/request/request.h"

namespace vwapi {

// Fills a record of this version's full size first and leaves it to CopyOut to fit it to the
// caller's. `status` comes back unchanged, so an entry point can report and return in one
// statement; with a null `result` it is all that the caller gets.
vwhost_status Report(vwhost_result* result, vwhost_status status, std::string_view message,
                     uint64_t offset) {
  if (result == nullptr) return status;
  vwhost_result full = VWHOST_RESULT_INIT;
  full.status = status;
  full.offset = offset;
  // One byte is kept for the NUL: a message of VWHOST_MESSAGE_SIZE bytes or more is cut to
  // VWHOST_MESSAGE_SIZE - 1.
  const size_t n = message.size() < VWHOST_MESSAGE_SIZE ? message.size() : VWHOST_MESSAGE_SIZE - 1;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) memcpy(full.message, message.data(), n);
  full.message[n] = '\0';
  CopyOut(full, result, kResultFirstSize);
  return status;
}

vwhost_status StatusOf(vwrequest::Ending ending) {
  using vwrequest::Ending;
  // With no default label, a compiler that warns about switches can point out an ending added
  // without a status. Endings that break, and values outside the enum, become an internal error.
  switch (ending) {
    case Ending::kComplete: return VWHOST_OK;
    case Ending::kEndedEarly: return VWHOST_ENDED_EARLY;
    case Ending::kNotADocument: return VWHOST_NOT_A_DOCUMENT;
    case Ending::kDecodeFailed: return VWHOST_DECODE_FAILED;
    case Ending::kReadFailed: return VWHOST_READ_FAILED;
    case Ending::kOutputFailed: return VWHOST_WRITE_FAILED;
    case Ending::kRefused: return VWHOST_BAD_ARGUMENT;
    // The library converts in the caller's process, in the caller's time.
    case Ending::kCrashed:
    case Ending::kTimedOut: break;
  }
  return VWHOST_INTERNAL_ERROR;
}

}  // namespace vwapi

namespace {

// Options are set only while they are open; NULL ones are the defaults,
// which stay as they are.
bool Settable(const vwhost_options* options) {
  return vwapi::IsOpen(options, vwapi::Handle::Kind::kOptions);
}
std::string Unsettable(const vwhost_options* options) {
  return vwapi::Unusable(options, vwapi::Handle::Kind::kOptions);
}

// A field set from text, its refusal as the library says it: the field's
// name before a reason that does not say it already.
vwhost_status Set(vwhost_options* options, std::string_view field, std::string_view text,
                  vwhost_result* result) {
  // Checked here as well as in SetNamed, since SetFlag passes the handle on unchecked.
  if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
  const vwrequest::Refusal why = vwrequest::SetField(&options->request, field, text);
  if (why.empty()) return vwapi::Ok(result);
  // The reason goes out bare when the field is unknown or already named in it. Otherwise a reason
  // R for "format" reads "invalid format: R".
  if (!vwrequest::IsField(field) || vwrequest::SaysItsField(field))
    return vwapi::BadArgument(result, why);
  return vwapi::BadArgument(result, "invalid " + std::string(field) + ": " + why);
}

// A field by its name: "no format name" for none.
vwhost_status SetNamed(vwhost_options* options, std::string_view field, const char* name,
                       vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    // Must come before Set, whose string_view parameter cannot be built from a null pointer.
    if (name == nullptr) return vwapi::BadArgument(result, "no " + std::string(field) + " name");
    return Set(options, field, name, result);
  });
}

// A yes or no, 0 or 1 as the text's is; no message to say why.
vwhost_status SetFlag(vwhost_options* options, std::string_view field, int on) {
  // Other non-zero values, such as 2 or -1, are refused rather than taken as yes.
  if (on != 0 && on != 1) return VWHOST_BAD_ARGUMENT;
  return Set(options, field, on ? "1" : "0", nullptr);
}

// The format table as C sees it, made once.
struct FormatInfos {
  // Two lists for each row of kFormats: row i has its aliases at 2 * i and its extensions at 2 * i
  // + 1. Each list ends with a null pointer, as C callers get no length.
  std::vector<std::vector<const char*>> lists;
  // Points into `lists`, so a copy of this struct would still depend on the lists of the one it
  // was copied from.
  std::vector<vwhost_format_info> infos;
  FormatInfos() {
    // Lists first, so that their addresses stay put.
    lists.reserve(2 * std::size(vwrequest::kFormats));
    for (const vwrequest::FormatRow& row : vwrequest::kFormats) {
      // The table's words are literals, which end with a NUL.
      for (const auto* words : {&row.aliases, &row.extensions}) {
        std::vector<const char*>& list = lists.emplace_back();
        for (std::string_view word : *words) {
          // Empty words are dropped; a row without words gets a list holding just the null end
          // mark, not a null list.
          if (!word.empty()) list.push_back(word.data());
        }
        list.push_back(nullptr);
      }
    }
    // A second pass, because push_back can move a list's buffer: data() is final only once the
    // list is complete.
    for (size_t i = 0; i < std::size(vwrequest::kFormats); ++i) {
      const vwrequest::FormatRow& row = vwrequest::kFormats[i];
      // A row that is no package is available regardless. For packages the answer is taken while
      // the table is built and stays fixed afterwards.
      const bool available = !row.package || vwrequest::HasPackages();
      infos.push_back({row.name.data(), lists[2 * i].data(), lists[2 * i + 1].data(),
                       row.contentType.data(), row.streams, row.package, available});
    }
  }
};

// The array's length comes from its type, so a call cannot pass a wrong one. Longer text is cut to
// n - 1 bytes and a NUL.
template <size_t n>
void CopyTo(char (&to)[n], const std::string& from) {
  snprintf(to, n, "%s", from.c_str());
}

}  // namespace

extern "C" {

const char* vwhost_version(void) {
  return VWHOST_LIBRARY_VERSION;
}

const char* vwhost_status_name(vwhost_status status) {
  switch (status) {
    case VWHOST_OK: return "ok";
    case VWHOST_ENDED_EARLY: return "ended early";
    case VWHOST_NOT_A_DOCUMENT: return "not a document";
    case VWHOST_DECODE_FAILED: return "decode failed";
    case VWHOST_READ_FAILED: return "read failed";
    case VWHOST_WRITE_FAILED: return "write failed";
    case VWHOST_FILTER_LOAD_FAILED: return "filter load failed";
    case VWHOST_BAD_ARGUMENT: return "bad argument";
    case VWHOST_NO_MEMORY: return "no memory";
    case VWHOST_INTERNAL_ERROR: return "internal error";
  }
  // A C caller can pass a number outside the enum; it still gets a string, not NULL.
  return "unknown status";
}

vwhost_filter* vwhost_filter_open(const char* path, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_filter>(result, [&]() -> vwhost_filter* {
    const std::string where = path != nullptr ? path : vwengine::DefaultFilterPath();
    std::string error;
    std::unique_ptr<vwengine::Filter> filter = vwengine::Filter::Load(where, &error);
    if (!filter) {
      // The path goes before the reason, so that a caller who passed NULL sees which default was
      // tried.
      vwapi::Report(result, VWHOST_FILTER_LOAD_FAILED, where + ": " + error);
      return nullptr;
    }
    return new vwhost_filter(std::move(filter));
  });
}

// A batch run that already has its share of the filter keeps it loaded until the run lets go.
void vwhost_filter_close(vwhost_filter* filter) {
  vwapi::Retire(filter, vwapi::Handle::Kind::kFilter);
}

vwhost_status vwhost_filter_get_info(const vwhost_filter* filter, vwhost_filter_info* info) {
  if (!vwapi::IsOpen(filter, vwapi::Handle::Kind::kFilter) || info == nullptr)
    return VWHOST_BAD_ARGUMENT;
  // The share keeps the filter loaded while its identity is read, even if another thread closes
  // the handle. It is tested because such a close can also come just after the check above.
  const std::shared_ptr<vwengine::Filter> loaded = filter->Share();
  if (!loaded) return VWHOST_BAD_ARGUMENT;
  const vwengine::FilterIdentity& id = loaded->Identity();
  vwhost_filter_info full = VWHOST_FILTER_INFO_INIT;
  CopyTo(full.path, id.path);
  full.id = id.id;
  CopyTo(full.format, id.format);
  CopyTo(full.build_date, id.buildDate);
  CopyTo(full.build_time, id.buildTime);
  full.save_size = id.saveSize;
  full.state_size = id.stateSize;
  // Copied out as the last step, so the refusals above leave `info` untouched.
  return vwapi::CopyOut(full, info, vwapi::kFilterInfoFirstSize) ? VWHOST_OK : VWHOST_BAD_ARGUMENT;
}

vwhost_status vwhost_set_read_buffer_kib(uint32_t kib, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    // Checked first, so that SetReadBufferKiB gets only sizes in range and its own refusal can
    // have a separate message. 0 is refused, not read as a request for the default.
    if (kib < 1 || kib > VW_BUFFER_KB_MAX) {
      return vwapi::BadArgument(
          result, "the read buffer is 1 to " + std::to_string(VW_BUFFER_KB_MAX) + " KiB");
    }
    if (!vwengine::SetReadBufferKiB(kib)) {
      return vwapi::BadArgument(
          result, "the option service refuses a buffer of " + std::to_string(kib) + " KiB");
    }
    return vwapi::Ok(result);
  });
}

vwhost_options* vwhost_options_new(void) {
  return vwapi::GuardedNew<vwhost_options>(nullptr, [] { return new vwhost_options(); });
}

void vwhost_options_free(vwhost_options* options) {
  vwapi::Retire(options, vwapi::Handle::Kind::kOptions);
}

vwhost_status vwhost_options_set_format(vwhost_options* options, const char* name,
                                        vwhost_result* result) {
  return SetNamed(options, "format", name, result);
}

vwhost_status vwhost_options_set_encoding(vwhost_options* options, const char* name,
                                          vwhost_result* result) {
  return SetNamed(options, "encoding", name, result);
}

// Does not go through Set, since a font needs a number as well as a text. SetFont's reason is
// passed on as it stands.
vwhost_status vwhost_options_set_font(vwhost_options* options, uint32_t number, const char* family,
                                      vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (family == nullptr) return vwapi::BadArgument(result, "no font family");
    const vwrequest::Refusal why = vwrequest::SetFont(number, family, &options->request.fonts);
    if (!why.empty()) return vwapi::BadArgument(result, why);
    return vwapi::Ok(result);
  });
}

// SetFlag has no guard of its own, unlike SetNamed, so each of the flag setters puts one around
// it.
vwhost_status vwhost_options_set_layout(vwhost_options* options, int on) {
  return vwapi::Guarded(nullptr, [&] { return SetFlag(options, "layout", on); });
}

vwhost_status vwhost_options_set_strict(vwhost_options* options, int on) {
  return vwapi::Guarded(nullptr, [&] { return SetFlag(options, "strict", on); });
}

vwhost_status vwhost_options_set_force(vwhost_options* options, int on) {
  return vwapi::Guarded(nullptr, [&] { return SetFlag(options, "force", on); });
}

vwhost_status vwhost_options_set_from(vwhost_options* options, const char* record,
                                      vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (record == nullptr) {
      // NULL takes back an earlier record, where the other setters refuse it. An empty string does
      // not: it goes on to SetField as text.
      options->request.from.reset();
      return vwapi::Ok(result);
    }
    return Set(options, "from", record, result);
  });
}

// `field` ends with a NUL, but `value` is measured by `size` alone: it needs no NUL and may
// contain some. With "abcd" and a size of 2, the field is set from "ab".
vwhost_status vwhost_options_set_text(vwhost_options* options, const char* field, const char* value,
                                      size_t size, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (field == nullptr) return vwapi::BadArgument(result, "no field");
    if (value == nullptr && size > 0) return vwapi::BadArgument(result, "no value");
    // A null `value` gets this far only with a `size` of 0, and then means empty text.
    return Set(options, field, std::string_view(value == nullptr ? "" : value, size), result);
  });
}

// Callers can count up from 0 until NULL comes back. The entries belong to the library and stay
// valid between calls, so they must not be freed.
const vwhost_format_info* vwhost_format(size_t index) {
  try {
    // Built by the first call, once even when threads race for it. If building throws, the static
    // stays unset and the next call tries again.
    static const FormatInfos kInfos;
    return index < kInfos.infos.size() ? &kInfos.infos[index] : nullptr;
  } catch (...) {
    return nullptr;  // out of memory, the first time
  }
}

const char* vwhost_encoding(size_t index) {
  // Codepage names are literals, which end with a NUL.
  try {
    static const std::vector<std::string_view> kNames = vwrequest::EncodingNames();
    // The pointer is to the literal itself, not to storage in `kNames`. NULL marks the end of the
    // list.
    return index < kNames.size() ? kNames[index].data() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
