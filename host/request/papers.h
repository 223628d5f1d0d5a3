// The paper sizes the word-processor packages (-f odt, -f docx) lay their
// pages out on, with the margins a letter on each is usually given. Every
// surface reads a paper's name here, and the packages its sizes.
#ifndef VUDIR_HOST_REQUEST_PAPERS_H
#define VUDIR_HOST_REQUEST_PAPERS_H

#include <stdint.h>

#include <string_view>

namespace vwrequest {

enum class Paper { kLetter, kA4 };

struct PaperRow {
  Paper paper;
  std::string_view name;
  // In twips (1440 to the inch), as both packages measure.
  uint32_t width, height, margin;
};

// The first is the default: the documents come from machines sold with
// Letter paper. A4's margin is 2.5 cm.
inline constexpr PaperRow kPapers[] = {
    {Paper::kLetter, "letter", 12240, 15840, 1440},
    {Paper::kA4, "a4", 11906, 16838, 1417},
};

inline constexpr const PaperRow& PaperOf(Paper paper) {
  for (const PaperRow& row : kPapers) {
    if (row.paper == paper) return row;
  }
  return kPapers[0];
}

}  // namespace vwrequest

#endif
