#include "serve/form_heads.h"

#include <algorithm>

namespace owserve {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

}  // namespace

// The first delimiter may open the body; the line break before it is
// taken as given.
FormHeads::FormHeads(std::string_view boundary)
    : delimiter_("\r\n--" + std::string(boundary)), carry_("\r\n") {}

bool FormHeads::Take(std::string_view data) {
  if (closed_) return true;
  const std::string text = carry_ + std::string(data);
  carry_.clear();
  size_t at = 0;
  while (true) {
    if (inHead_) {
      const size_t end = text.find(kHeadEnd, at);
      const size_t nul = text.find('\0', at);
      if (nul < end) return false;
      if (end == std::string::npos) {
        carry_ =
            text.substr(std::max(at, text.size() - std::min(text.size(), kHeadEnd.size() - 1)));
        return true;
      }
      inHead_ = false;
      at = end + kHeadEnd.size();
      continue;
    }
    const size_t found = text.find(delimiter_, at);
    if (found == std::string::npos) {
      const size_t keep = std::min(text.size() - at, delimiter_.size() - 1);
      carry_ = text.substr(text.size() - keep);
      return true;
    }
    const size_t after = found + delimiter_.size();
    // "--" after the delimiter closes the form; what follows is not read.
    if (text.size() - after < 2) {
      carry_ = text.substr(found);
      return true;
    }
    if (text.compare(after, 2, "--") == 0) {
      closed_ = true;
      return true;
    }
    inHead_ = true;
    at = after;
  }
}

}  // namespace owserve
