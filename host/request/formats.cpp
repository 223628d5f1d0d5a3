/*
 * Answers questions about names and extensions by walking kFormats from the top, so the first
 * matching row wins and lists come out in table order.
 */
#include "host/request/formats.h"

#include <vector>

#include "host/request/words.h"

namespace vwrequest {

namespace {

bool Offered(const FormatRow& row, FormatNames names) {
  return names == FormatNames::kAll || row.selectable;
}

}  // namespace

std::optional<Format> FormatNamed(std::string_view name, FormatNames names) {
  for (const FormatRow& row : kFormats) {
    if (!Offered(row, names)) continue;
    if (SameName(name, row.name)) return row.format;
    for (std::string_view alias : row.aliases) {
      // Unused alias slots are empty strings, which must not match an empty name.
      if (!alias.empty() && SameName(name, alias)) return row.format;
    }
  }
  return std::nullopt;
}

std::optional<Format> FormatOfOutputName(std::string_view path) {
  for (const FormatRow& row : kFormats) {
    // The index is passed over, so a name ending in .index chooses no format.
    if (!row.selectable) continue;
    for (std::string_view ext : row.extensions) {
      // In any case: names from systems of one case end in .TXT.
      if (!ext.empty() && path.size() > ext.size() &&
          SameName(path.substr(path.size() - ext.size()), ext) &&
          path[path.size() - ext.size() - 1] != '/') {
        return row.format;
      }
    }
  }
  return std::nullopt;
}

std::string ExtensionChoices() {
  std::vector<std::string_view> known;
  for (const FormatRow& row : kFormats) {
    // Only the list depends on the build: without package support .odt is left out here, yet
    // FormatOfOutputName still maps it.
    if (!row.selectable || !Built(row)) continue;
    for (std::string_view ext : row.extensions) {
      if (!ext.empty()) known.push_back(ext);
    }
  }
  return ChoiceList(known);
}

std::string FormatChoices(FormatNames names) {
  std::vector<std::string_view> offered;
  for (const FormatRow& row : kFormats) {
    if (Offered(row, names)) offered.push_back(row.name);
  }
  return ChoiceList(offered);
}

}  // namespace vwrequest
