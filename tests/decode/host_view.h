// What a host makes of the calls: the content in order, each piece with
// the state in force when it arrived. Two ways of decoding a document are
// the same to a host exactly when their views are equal.
#ifndef VUDIR_TESTS_DECODE_HOST_VIEW_H
#define VUDIR_TESTS_DECODE_HOST_VIEW_H

#include <map>
#include <string>
#include <vector>

#include "tests/support/recorder.h"

namespace vwtest {

class HostView {
 public:
  // Takes the calls in order; state carries over from call to call, and
  // from one chunk to the next.
  void Take(const Call& c) {
    switch (c.id) {
      case VW_SO_PROPERTY:
        if (c.args[0] == VW_PROP_ATTRIBUTE) attrs_[c.args[1]] = c.args[2];
        if (c.args[0] == VW_PROP_PARAGRAPH) prop12_ = c.args[1];
        if (c.args[0] == VW_PROP_INDENT) indent_ = c.args[1];
        if (c.args[0] == VW_PROP_TABS_BEGIN) pendingTabs_.clear();
        if (c.args[0] == VW_PROP_TABS_END) tabs_ = pendingTabs_;
        return;
      case VW_SO_TAB_STOP: pendingTabs_.push_back(c.stop.position); return;
      case VW_SO_SPACING: spacing_ = c.args[1]; return;
      case VW_SO_FONT: font_ = c.args[0]; return;
      case VW_SO_CHAR_HEIGHT: height_ = c.args[0]; return;
      case VW_SO_SECTION: return;
      default: content_.push_back(c.Text() + " | " + State()); return;
    }
  }

  const std::vector<std::string>& Content() const { return content_; }

 private:
  std::string State() const {
    std::string s;
    for (const auto& [attr, on] : attrs_) s += "a" + std::to_string(attr) + "=" + std::to_string(on) + " ";
    s += "font=" + std::to_string(font_) + " height=" + std::to_string(height_) +
         " spacing=" + std::to_string(spacing_) + " indent=" + std::to_string(indent_) +
         " p12=" + std::to_string(prop12_) + " tabs=";
    for (uint32_t t : tabs_) s += std::to_string(t) + ",";
    return s;
  }

  std::map<uint64_t, uint64_t> attrs_;
  uint64_t font_ = 0, height_ = 0, spacing_ = 0, indent_ = 0, prop12_ = 0;
  std::vector<uint32_t> tabs_, pendingTabs_;
  std::vector<std::string> content_;
};

}  // namespace vwtest

#endif
