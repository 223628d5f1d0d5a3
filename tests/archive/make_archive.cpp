// Writes a test archive with libarchive's own writer, hostile members
// included: names are stored as given (absolute, with "..", twice).
//   make_archive OUT zip|7z|tar|tar.gz|tar.xz [--encrypt] MEMBER...
// MEMBER is NAME=FILE (its bytes) or NAME->TARGET (a symbolic link).
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Prints libarchive's last error for the archive and returns 1, so main can return the result
// directly; bad usage returns 2 instead.
int Fail(archive* a, const char* what) {
  fprintf(stderr, "make_archive: %s: %s\n", what, archive_error_string(a));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_archive OUT zip|7z|tar|tar.gz|tar.xz [--encrypt] MEMBER...\n");
    return 2;
  }
  const std::string kind = argv[2];
  archive* a = archive_write_new();
  if (kind == "zip") {
    archive_write_set_format_zip(a);
  } else if (kind == "7z") {
    archive_write_set_format_7zip(a);
  } else {
    // Each kind but zip and 7z is written as tar, compressed only when a filter is added below.
    archive_write_set_format_pax_restricted(a);
    if (kind == "tar.gz") archive_write_add_filter_gzip(a);
    if (kind == "tar.xz") archive_write_add_filter_xz(a);
  }
  int first = 3;
  // Options go in after the format is chosen and before the file is opened. This one is addressed
  // to the zip format, so with another kind the run ends in Fail.
  if (argc > 3 && strcmp(argv[3], "--encrypt") == 0) {
    if (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(a, "secret") != ARCHIVE_OK) {
      return Fail(a, "encryption");
    }
    first = 4;
  }
  if (archive_write_open_filename(a, argv[1]) != ARCHIVE_OK) return Fail(a, argv[1]);
  for (int i = first; i < argc; ++i) {
    const std::string member = argv[i];
    archive_entry* e = archive_entry_new();
    archive_entry_set_mtime(e, 1000000000, 0);
    // The arrow is looked for before '=', so "l->a=b" is a link named l to a=b, not a file.
    if (const size_t arrow = member.find("->"); arrow != std::string::npos) {
      archive_entry_set_pathname(e, member.substr(0, arrow).c_str());
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_perm(e, 0777);
      archive_entry_set_symlink(e, member.substr(arrow + 2).c_str());
      if (archive_write_header(a, e) != ARCHIVE_OK) return Fail(a, member.c_str());
    } else {
      // The first '=' splits, so FILE may hold another but NAME may not. Without one, npos + 1
      // wraps to 0 and the whole argument serves as both.
      const size_t eq = member.find('=');
      std::ifstream in(member.substr(eq + 1), std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      archive_entry_set_pathname(e, member.substr(0, eq).c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size goes into the header, which is written before the data, so the file is read whole
      // first.
      archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
      if (archive_write_header(a, e) != ARCHIVE_OK) return Fail(a, member.c_str());
      if (archive_write_data(a, bytes.data(), bytes.size()) < 0) return Fail(a, member.c_str());
    }
    archive_entry_free(e);
  }
  // Closing writes the archive's end, such as a zip's central directory, so a write can still fail
  // here.
  if (archive_write_close(a) != ARCHIVE_OK) return Fail(a, "close");
  archive_write_free(a);
  return 0;
}
