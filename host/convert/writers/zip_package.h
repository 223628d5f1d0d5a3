// A package of XML members (an OpenDocument or Office Open XML file) put
// together by libzip once the document is decoded. The archive is built in
// an unnamed temporary file, which is gone however the process ends, and
// then copied to the Output, so that a pipe can take it as well as a file.
#ifndef VUDIR_HOST_CONVERT_WRITERS_ZIP_PACKAGE_H
#define VUDIR_HOST_CONVERT_WRITERS_ZIP_PACKAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/convert/output.h"

namespace vwconvert {

class ZipPackage {
 public:
  // Added in order. A stored member is not compressed: an OpenDocument
  // reader finds the package's mimetype at a fixed offset that way.
  void AddStored(std::string name, std::string bytes);
  void Add(std::string name, std::string bytes);
  // A member whose bytes are the first `size` of the file open at `fd`,
  // read when the archive is written; the caller keeps `fd` open till then.
  void AddFile(std::string name, int fd, uint64_t size);

  // Writes the archive to `out`: an empty string, or why it could not be
  // made (writing `out` itself fails as `out` reports).
  std::string WriteTo(Output& out);

 private:
  struct Member {
    std::string name;
    std::string bytes;
    int fd = -1;
    uint64_t size = 0;
    bool stored = false;
  };
  std::vector<Member> members_;
};

}  // namespace vwconvert

#endif
