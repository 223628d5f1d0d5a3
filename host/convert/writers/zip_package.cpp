#include "host/convert/writers/zip_package.h"

#include <algorithm>

namespace vwconvert {

namespace {

// Every member gets the same time, the first a ZIP entry can hold
// (1980-01-01 00:00 in MS-DOS form), so that the same document always
// makes the same package.
constexpr uint16_t kDosTime = 0, kDosDate = (1 << 5) | 1;

constexpr uint16_t kFlagDescribed = 1 << 3, kFlagUtf8 = 1 << 11;
constexpr uint16_t kMethodStored = 0, kMethodDeflated = 8;
// What a reader needs: 2.0 for deflate, 4.5 for the 64-bit fields; made
// on Unix (3) by a writer of 4.5.
constexpr uint16_t kNeeds = 20, kNeeds64 = 45, kMadeBy = (3 << 8) | 45;
// rw-r--r--, a regular file, in the Unix half of the external attributes.
constexpr uint32_t kFileMode = 0100644u << 16;
constexpr uint32_t kMax32 = 0xffffffffu;

void Le(std::string* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

ZipPackage::ZipPackage(Output& out, Deflating deflating)
    : out_(out),
      // A sink that calls back expects to be called on this thread.
      threadTried_(deflating == Deflating::kHere || out.CallsBack()),
      stream_(&ZipPackage::Feed, this),
      thread_(deflater_, out) {
  if (!deflater_.Ready()) problem_ = "cannot start deflate: out of memory";
}

ZipPackage::~ZipPackage() = default;

void ZipPackage::Bytes(std::string_view bytes) {
  out_.Put(bytes);
  written_ += bytes.size();
}

// The local header: a described member's checksum and sizes are zero
// here and follow its bytes.
void ZipPackage::Header(const Entry& e) {
  std::string h;
  Le(&h, 0x04034b50, 4);
  Le(&h, kNeeds, 2);
  Le(&h, kFlagUtf8 | (e.described ? kFlagDescribed : 0), 2);
  Le(&h, e.stored ? kMethodStored : kMethodDeflated, 2);
  Le(&h, kDosTime, 2);
  Le(&h, kDosDate, 2);
  Le(&h, e.crc, 4);
  Le(&h, e.packed, 4);
  Le(&h, e.size, 4);
  Le(&h, e.name.size(), 2);
  Le(&h, 0, 2);
  h += e.name;
  Bytes(h);
}

bool ZipPackage::Deflate(const char* data, size_t size, bool finish) {
  Entry& e = entries_.back();
  const uint64_t before = e.packed;
  const bool done = deflater_.Run(data, size, finish, out_, &e.packed);
  written_ += e.packed - before;
  if (!done && !out_.Failed() && problem_.empty()) problem_ = "cannot deflate " + e.name;
  return done;
}

// A member that fills its Output's buffer is a long one: from then on it
// is deflated beside the converting thread. One that ends within it (most
// documents' styles, a short body) costs no thread.
bool ZipPackage::Feed(void* context, std::string* buffer, size_t size) {
  ZipPackage& self = *static_cast<ZipPackage*>(context);
  if (!self.open_ || !self.problem_.empty()) return false;
  Entry& e = self.entries_.back();
  if (!self.threadTried_ && !self.ending_) {
    self.threadTried_ = true;
    if (self.thread_.Start()) self.thread_.Begin(e.crc);
  }
  e.size += size;
  if (!self.thread_.Started()) {
    e.crc = Deflater::Crc(e.crc, buffer->data(), size);
    return self.Deflate(buffer->data(), size, false);
  }
  if (self.thread_.Push(buffer, size)) return true;
  // The thread has stopped at the failure, and leaves the output alone.
  if (!self.out_.Failed()) self.problem_ = "cannot deflate " + e.name;
  return false;
}

void ZipPackage::AddStored(std::string_view name, std::string_view bytes) {
  Entry e{std::string(name), written_};
  e.stored = true;
  e.crc = Deflater::Crc(0, bytes.data(), bytes.size());
  e.packed = e.size = bytes.size();
  entries_.push_back(e);
  Header(e);
  Bytes(bytes);
}

// A whole member is small (the manifest, the relationships): deflated
// into memory first, so that its header can say its sizes.
void ZipPackage::Add(std::string_view name, std::string_view bytes) {
  if (!problem_.empty()) return;
  Entry e{std::string(name), written_};
  e.crc = Deflater::Crc(0, bytes.data(), bytes.size());
  e.size = bytes.size();
  Output packed;
  deflater_.Reset();
  if (!deflater_.Run(bytes.data(), bytes.size(), true, packed, &e.packed)) {
    problem_ = "cannot deflate " + e.name;
    return;
  }
  entries_.push_back(e);
  Header(e);
  Bytes(packed.Take());
}

void ZipPackage::Begin(std::string_view name) {
  if (!problem_.empty()) return;
  Entry e{std::string(name), written_};
  e.described = true;
  entries_.push_back(e);
  Header(e);
  deflater_.Reset();
  if (thread_.Started()) thread_.Begin(0);
  open_ = true;
}

// The data descriptor: 64-bit sizes once either passes 4 GiB, as a reader
// expects from a member whose central entry holds them in its 64-bit field.
void ZipPackage::End() {
  if (!open_) return;
  ending_ = true;
  stream_.Flush();
  ending_ = false;
  if (thread_.Started()) {
    // The deflater and the output are this thread's again for the stream's
    // end.
    Entry& e = entries_.back();
    if (problem_.empty() && !stream_.Failed()) {
      if (!thread_.Drain() && !out_.Failed()) problem_ = "cannot deflate " + e.name;
    } else {
      thread_.Drop();
    }
    e.crc = thread_.Crc();
    e.packed += thread_.Made();
    written_ += thread_.Made();
  }
  if (!problem_.empty() || stream_.Failed() || !Deflate(nullptr, 0, true)) {
    open_ = false;
    return;
  }
  open_ = false;
  const Entry& e = entries_.back();
  const bool wide = e.size >= kMax32 || e.packed >= kMax32;
  std::string d;
  Le(&d, 0x08074b50, 4);
  Le(&d, e.crc, 4);
  Le(&d, e.packed, wide ? 8 : 4);
  Le(&d, e.size, wide ? 8 : 4);
  Bytes(d);
}

std::string ZipPackage::Finish() {
  if (open_) End();
  if (!problem_.empty()) return problem_;
  if (out_.Failed()) return {};
  const uint64_t directoryAt = written_;
  std::string c;
  bool wide = false;
  for (const Entry& e : entries_) {
    // A size or offset past 32 bits goes in the entry's 64-bit field, in
    // this order, its 32-bit place marked all ones.
    std::string extra;
    for (uint64_t value : {e.size, e.packed, e.offset}) {
      if (value >= kMax32) Le(&extra, value, 8);
    }
    const bool entryWide = !extra.empty();
    if (entryWide) {
      std::string field;
      Le(&field, 0x0001, 2);
      Le(&field, extra.size(), 2);
      extra = field + extra;
      wide = true;
    }
    Le(&c, 0x02014b50, 4);
    Le(&c, kMadeBy, 2);
    Le(&c, entryWide ? kNeeds64 : kNeeds, 2);
    Le(&c, kFlagUtf8 | (e.described ? kFlagDescribed : 0), 2);
    Le(&c, e.stored ? kMethodStored : kMethodDeflated, 2);
    Le(&c, kDosTime, 2);
    Le(&c, kDosDate, 2);
    Le(&c, e.crc, 4);
    Le(&c, std::min<uint64_t>(e.packed, kMax32), 4);
    Le(&c, std::min<uint64_t>(e.size, kMax32), 4);
    Le(&c, e.name.size(), 2);
    Le(&c, extra.size(), 2);
    Le(&c, 0, 2);  // comment
    Le(&c, 0, 2);  // disk
    Le(&c, 0, 2);  // internal attributes
    Le(&c, kFileMode, 4);
    Le(&c, std::min<uint64_t>(e.offset, kMax32), 4);
    c += e.name;
    c += extra;
  }
  const uint64_t directorySize = c.size();
  const uint64_t endAt = directoryAt + directorySize;
  if (wide || directoryAt >= kMax32) {
    // The 64-bit end record and where it is.
    Le(&c, 0x06064b50, 4);
    Le(&c, 44, 8);
    Le(&c, kMadeBy, 2);
    Le(&c, kNeeds64, 2);
    Le(&c, 0, 4);
    Le(&c, 0, 4);
    Le(&c, entries_.size(), 8);
    Le(&c, entries_.size(), 8);
    Le(&c, directorySize, 8);
    Le(&c, directoryAt, 8);
    Le(&c, 0x07064b50, 4);
    Le(&c, 0, 4);
    Le(&c, endAt, 8);
    Le(&c, 1, 4);
  }
  Le(&c, 0x06054b50, 4);
  Le(&c, 0, 2);
  Le(&c, 0, 2);
  Le(&c, entries_.size(), 2);
  Le(&c, entries_.size(), 2);
  Le(&c, directorySize, 4);
  Le(&c, std::min<uint64_t>(directoryAt, kMax32), 4);
  Le(&c, 0, 2);  // comment
  Bytes(c);
  return {};
}

}  // namespace vwconvert
