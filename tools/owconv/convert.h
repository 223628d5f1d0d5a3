// One document from input file to finished output, as owconv makes it.
#ifndef VUDIR_TOOLS_OWCONV_CONVERT_H
#define VUDIR_TOOLS_OWCONV_CONVERT_H

#include <optional>
#include <string>

#include "codepage.h"
#include "host/engine/filter.h"
#include "host/engine/save_record.h"

namespace owconv {

enum class Format { kText, kHtml, kJson, kRaw, kIndex };

struct Settings {
  Format format = Format::kText;
  const Codepage* codepage = nullptr;
  bool layout = false;
  bool strict = false;
  std::optional<vwhost::SaveRecord> from;
};

struct Converted {
  bool ok = false;
  bool hasOutput = false;  // also for a document that ended early, unless strict
  std::string output;
  std::string message;  // why it failed
};

Converted ConvertFile(const vwhost::Filter& filter, const Settings& settings,
                      const std::string& input);

}  // namespace owconv

#endif
