// A package of XML members (an OpenDocument or Office Open XML file)
// written as it is made: each member's bytes go through deflate straight
// to the Output, and the central directory follows the last member. A
// member whose length is not known when it starts (the body, the styles)
// carries its checksum and sizes in a data descriptor after its bytes, so
// the archive is written front to back without seeking: a pipe takes it
// as a file does, and nothing uncompressed, nor the package itself, is
// ever kept on disk or in memory. A streamed member past the first buffer
// of its Output is deflated on a thread of its own (DeflaterThread), the
// rest where it is made.
#ifndef VUDIR_HOST_CONVERT_WRITERS_ZIP_PACKAGE_H
#define VUDIR_HOST_CONVERT_WRITERS_ZIP_PACKAGE_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/convert/output.h"
#include "host/convert/writers/deflater.h"
#include "host/convert/writers/deflater_thread.h"

namespace vwconvert {

class ZipPackage {
 public:
  // Where a long member is deflated: beside the converting thread, or on
  // it (to hold the two against each other).
  enum class Deflating { kBeside, kHere };
  explicit ZipPackage(Output& out, Deflating deflating = Deflating::kBeside);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // Whole members, written at once. A stored member is not compressed: an
  // OpenDocument reader finds the package's mimetype at a fixed offset
  // that way.
  void AddStored(std::string_view name, std::string_view bytes);
  void Add(std::string_view name, std::string_view bytes);

  // A member made a piece at a time: Begin() starts it, its bytes are put
  // into Stream(), End() finishes it. One at a time, and no whole member
  // while one is open.
  void Begin(std::string_view name);
  Output& Stream() { return stream_; }
  void End();

  // Writes the central directory: an empty string, or why the package
  // could not be made (writing `out` itself fails as `out` reports).
  std::string Finish();
  // Why a member could not be made, or empty.
  const std::string& Problem() const { return problem_; }

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0;  // of its local header
    uint32_t crc = 0;
    uint64_t packed = 0, size = 0;
    bool stored = false, described = false;
  };

  static bool Feed(void* self, std::string* buffer, size_t size);
  bool Deflate(const char* data, size_t size, bool finish);
  void Header(const Entry& entry);
  void Bytes(std::string_view bytes);

  Output& out_;
  uint64_t written_ = 0;  // to `out_`, where the next header goes
  Deflater deflater_;
  std::vector<Entry> entries_;
  bool open_ = false;    // the last entry is being made through Stream()
  bool ending_ = false;  // its last piece is being fed, as End() flushes it
  bool threadTried_ = false;
  Output stream_;
  std::string problem_;
  // Last, so that it ends before what it uses.
  DeflaterThread thread_;
};

}  // namespace vwconvert

#endif
