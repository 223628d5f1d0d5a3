// The debugging view (-f raw): every output-routine call the filter made,
// one per line, with its arguments as passed and what they mean. Calls
// inside the marked region are indented. The filter runs on where no
// place is needed, so its state is announced once, not per paragraph.
#ifndef VUDIR_HOST_CONVERT_WRITERS_RAW_WRITER_H
#define VUDIR_HOST_CONVERT_WRITERS_RAW_WRITER_H

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/convert/codepage.h"
#include "host/convert/output.h"
#include "host/engine/sink.h"

namespace vwconvert {

class RawWriter final : public vwengine::Sink {
 public:
  RawWriter(const Codepage& codepage, Output& out);

  void Char(uint32_t byte) override;
  void SpecialChar(uint32_t kind) override;
  void CharHeight(uint32_t halfPoints) override;
  void TabStop(const VwTabStop& stop) override;
  void Break(uint32_t kind, uint32_t extra) override;
  void Section(uint32_t a, uint32_t b, uint32_t c) override;
  void Abort(uint32_t code) override;
  void Font(uint32_t font) override;
  void Spacing(uint32_t kind, uint32_t twips, uint32_t a, uint32_t b) override;
  void RegionBegin(uint32_t tag, uint32_t offset, uint64_t extra) override;
  void RegionEnd(uint32_t tag, uint32_t all) override;
  void Property(uint32_t code, uint32_t v1, uint32_t v2, uint32_t v3) override;

 private:
  // NAME(arg, arg, ...) into line_, then the meaning, then Send().
  void Call(const char* name, std::initializer_list<uint64_t> args);
  void Meaning(std::string_view meaning);
  void Number(uint64_t n);
  // Writes the line out. Each routine ends with it and holds nothing else
  // that must be destroyed, so a failed output can leave the filter there.
  void Send();

  const Codepage& codepage_;
  Output& out_;
  // Nearly every line is a character's: each byte's line, made once.
  std::array<std::string, 256> charLines_;
  std::string line_;
  int depth_ = 0;
};

}  // namespace vwconvert

#endif
