// The library's status, filter and option entry points.
#include <stdio.h>
#include <string.h>

#include "host/api/handles.h"
#include "host/convert/codepage.h"
#include "host/engine/save_record.h"

namespace vwapi {

const owconv::Settings& DefaultSettings() {
  static const owconv::Settings settings = [] {
    owconv::Settings s;
    s.codepage = owconv::Codepage::Find("CP437");
    return s;
  }();
  return settings;
}

vwhost_status Report(vwhost_result* result, vwhost_status status, std::string_view message,
                     uint64_t offset) {
  if (result == nullptr) return status;
  result->status = status;
  result->offset = offset;
  const size_t n = message.size() < VWHOST_MESSAGE_SIZE ? message.size() : VWHOST_MESSAGE_SIZE - 1;
  if (n > 0) memcpy(result->message, message.data(), n);
  result->message[n] = '\0';
  return status;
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

template <size_t n>
void CopyTo(char (&to)[n], const std::string& from) {
  snprintf(to, n, "%s", from.c_str());
}

}  // namespace

extern "C" {

const char* vwhost_version(void) {
  return VWHOST_VERSION_STRING;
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
  return "unknown status";
}

vwhost_filter* vwhost_filter_open(const char* path, vwhost_result* result) {
  return vwapi::GuardedNew<vwhost_filter>(result, [&]() -> vwhost_filter* {
    const std::string where = path != nullptr ? path : vwhost::DefaultFilterPath();
    std::string error;
    std::unique_ptr<vwhost::Filter> filter = vwhost::Filter::Load(where, &error);
    if (!filter) {
      vwapi::Report(result, VWHOST_FILTER_LOAD_FAILED, where + ": " + error);
      return nullptr;
    }
    return new vwhost_filter(std::move(filter));
  });
}

void vwhost_filter_close(vwhost_filter* filter) {
  vwapi::Retire(filter, vwapi::Handle::Kind::kFilter);
}

vwhost_status vwhost_filter_get_info(const vwhost_filter* filter, vwhost_filter_info* info) {
  if (!vwapi::IsOpen(filter, vwapi::Handle::Kind::kFilter) || info == nullptr)
    return VWHOST_BAD_ARGUMENT;
  const std::shared_ptr<vwhost::Filter> loaded = filter->Share();
  if (!loaded) return VWHOST_BAD_ARGUMENT;
  const vwhost::FilterIdentity& id = loaded->Identity();
  memset(info, 0, sizeof *info);
  CopyTo(info->path, id.path);
  info->id = id.id;
  CopyTo(info->format, id.format);
  CopyTo(info->build_date, id.buildDate);
  CopyTo(info->build_time, id.buildTime);
  info->save_size = id.saveSize;
  info->state_size = id.stateSize;
  return VWHOST_OK;
}

vwhost_status vwhost_set_read_buffer_kib(uint32_t kib, vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (kib < 1 || kib > VW_BUFFER_KB_MAX) {
      return vwapi::BadArgument(
          result, "the read buffer is 1 to " + std::to_string(VW_BUFFER_KB_MAX) + " KiB");
    }
    if (!vwhost::SetReadBufferKiB(kib)) {
      return vwapi::BadArgument(
          result, "the option service refuses a buffer of " + std::to_string(kib) + " KiB");
    }
    return vwapi::Ok(result);
  });
}

vwhost_options* vwhost_options_new(void) {
  return vwapi::GuardedNew<vwhost_options>(
      nullptr, [] { return new vwhost_options(vwapi::DefaultSettings()); });
}

void vwhost_options_free(vwhost_options* options) {
  vwapi::Retire(options, vwapi::Handle::Kind::kOptions);
}

vwhost_status vwhost_options_set_format(vwhost_options* options, const char* name,
                                        vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (name == nullptr) return vwapi::BadArgument(result, "no format name");
    const std::optional<owconv::Format> format = owconv::FormatNamed(name);
    if (!format) {
      std::string known;
      for (const owconv::FormatName& f : owconv::kFormats)
        known += (known.empty() ? "" : ", ") + std::string(f.name);
      return vwapi::BadArgument(result, "unknown format (" + known + ")");
    }
    options->settings.format = *format;
    return vwapi::Ok(result);
  });
}

vwhost_status vwhost_options_set_encoding(vwhost_options* options, const char* name,
                                          vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (name == nullptr) return vwapi::BadArgument(result, "no encoding name");
    const owconv::Codepage* codepage = owconv::Codepage::Find(name);
    if (codepage == nullptr) {
      std::string known;
      for (std::string_view n : owconv::Codepage::Names())
        known += (known.empty() ? "" : ", ") + std::string(n);
      return vwapi::BadArgument(result, "unknown encoding (" + known + ")");
    }
    options->settings.codepage = codepage;
    return vwapi::Ok(result);
  });
}

vwhost_status vwhost_options_set_font(vwhost_options* options, uint32_t number, const char* family,
                                      vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (family == nullptr) return vwapi::BadArgument(result, "no font family");
    const std::string why = owconv::SetFontFamily(&options->settings, number, family);
    if (!why.empty()) return vwapi::BadArgument(result, why);
    return vwapi::Ok(result);
  });
}

vwhost_status vwhost_options_set_layout(vwhost_options* options, int on) {
  if (!Settable(options)) return VWHOST_BAD_ARGUMENT;
  options->settings.layout = on != 0;
  return VWHOST_OK;
}

vwhost_status vwhost_options_set_strict(vwhost_options* options, int on) {
  if (!Settable(options)) return VWHOST_BAD_ARGUMENT;
  options->settings.strict = on != 0;
  return VWHOST_OK;
}

vwhost_status vwhost_options_set_force(vwhost_options* options, int on) {
  if (!Settable(options)) return VWHOST_BAD_ARGUMENT;
  options->settings.force = on != 0;
  return VWHOST_OK;
}

vwhost_status vwhost_options_set_from(vwhost_options* options, const char* record,
                                      vwhost_result* result) {
  return vwapi::Guarded(result, [&] {
    if (!Settable(options)) return vwapi::BadArgument(result, Unsettable(options));
    if (record == nullptr) {
      options->settings.from.reset();
      return vwapi::Ok(result);
    }
    std::optional<vwhost::SaveRecord> from = vwhost::SaveRecord::FromHex(record);
    if (!from) {
      return vwapi::BadArgument(
          result, "a record is " + std::to_string(vwhost::SaveRecord::kHexSize) + " hex digits");
    }
    options->settings.from = from;
    return vwapi::Ok(result);
  });
}

}  // extern "C"
