// A document file as the filter reads it: the host's I/O object over a
// file descriptor, read with pread at the object's own offset, so any
// number of documents (even of the same file) can be open at once.
// Standard input and other streams are read into memory first, since the
// filter seeks.
#ifndef VUDIR_HOST_ENGINE_SOURCE_H
#define VUDIR_HOST_ENGINE_SOURCE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "input/host_io.h"

namespace vwhost {

class Source {
 public:
  // "-" is standard input. Refuses a missing, unreadable or empty file and
  // a directory, saying why in `error`.
  static std::unique_ptr<Source> Open(const std::string& path, std::string* error);
  static std::unique_ptr<Source> FromBytes(std::vector<uint8_t> bytes);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Handed to the filter; valid as long as this Source.
  HostIO* Io() { return &channel_.ops; }
  uint64_t Size() const { return size_; }

 private:
  Source();

  // The filter sees only `ops`; the callbacks find the Source behind it.
  struct Channel {
    HostIO ops;
    Source* owner;
  };

  static Source& Of(HostIO* io) { return *reinterpret_cast<Channel*>(io)->owner; }
  static int32_t Read(HostIO* io, void* buf, uint32_t want, uint32_t* got);
  static int32_t Seek(HostIO* io, int32_t origin, int32_t offset);
  static int32_t Tell(HostIO* io, uint32_t* offset);
  static int32_t Info(HostIO* io, uint32_t query, void* arg);
  static int32_t Seek64(HostIO* io, int32_t origin, int64_t offset);
  static int32_t Tell64(HostIO* io, uint64_t* offset);
  int32_t MoveTo(int32_t origin, int64_t offset);

  Channel channel_;
  int fd_ = -1;
  std::vector<uint8_t> memory_;  // used when fd_ is -1
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace vwhost

#endif
