/*
 * Packs the metadata lines and the text into an archive held in memory: libarchive passes its
 * output to Append, which adds it to a string. MetadataLines needs no libarchive and also serves
 * /meta's CSV, so it works in builds where UnpackArchive can only return nullopt.
 */
#include "serve/familiar/unpack.h"

#ifdef OWSERVE_HAVE_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <time.h>

namespace owserve {
namespace {

// Quotes are doubled as CSV wants: say "hi" becomes "say ""hi""". Commas and line breaks may stand
// as they are inside the quotes.
std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (char ch : value) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

#ifdef OWSERVE_HAVE_LIBARCHIVE
la_ssize_t Append(archive*, void* context, const void* data, size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  // Reporting the full size tells libarchive that nothing of this block is left to write.
  return static_cast<la_ssize_t>(size);
}

bool AddMember(archive* a, const char* name, const std::string& bytes, time_t now) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, name);
  // Set before the header is written, since a tar header precedes the data and states its length.
  archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_mtime(entry, now, 0);
  const bool ok =
      archive_write_header(a, entry) == ARCHIVE_OK &&
      archive_write_data(a, bytes.data(), bytes.size()) == static_cast<la_ssize_t>(bytes.size());
  archive_entry_free(entry);
  return ok;
}
#endif

}  // namespace

std::string MetadataLines(const nlohmann::json& metadata) {
  std::string out;
  // Keys come out sorted, as nlohmann::json keeps its objects in a std::map.
  for (const auto& [key, value] : metadata.items()) {
    out += Quoted(key);
    // A list's items follow its key on the same line.
    for (const auto& item : value.is_array() ? value : nlohmann::json::array({value}))
      out += "," + Quoted(item.is_string() ? item.get<std::string>() : item.dump());
    out += "\n";
  }
  return out;
}

std::optional<std::string> UnpackArchive(const nlohmann::json& metadata, const std::string& text,
                                         bool zip) {
#ifdef OWSERVE_HAVE_LIBARCHIVE
  std::string bytes;
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  // Keeps the last block from being padded to the full block size.
  archive_write_set_bytes_in_last_block(a, 1);
  const time_t now = time(nullptr);
  bool ok = archive_write_open(a, &bytes, nullptr, &Append, nullptr) == ARCHIVE_OK &&
            AddMember(a, "__METADATA__", MetadataLines(metadata), now) &&
            AddMember(a, "__TEXT__", text, now);
  // Closing flushes what is still buffered into `bytes`, so it comes before the return. It stands
  // left of && so that it runs even after a failed member.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  if (!ok) return std::nullopt;
  return bytes;
#else
  (void)metadata, (void)text, (void)zip;
  return std::nullopt;
#endif
}

}  // namespace owserve
