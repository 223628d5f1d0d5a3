/*
 * Turns batch items into lines of JSON and back, so that a plan can be cut up and run in pieces.
 * PlanLine writes an item, ReadPlanLines rebuilds it, and ResultLine tells how it went. An item
 * that the plan marks as done carries its outcome along in `settled`. Paths are bytes of any kind
 * while JSON strings are UTF-8, so they must pass through BytesAsText on the way out and
 * TextAsBytes on the way in.
 */
#include "batch_lines.h"

#include <stdexcept>

#include "host/batch/diagnostics.h"
#include "host/inputs/whole_number.h"

namespace vwapi {

namespace {

// Each byte becomes the character of the same number, so 0xe9 is written as 0xc3 0xa9 and ASCII
// stays as it is.
std::string BytesAsText(std::string_view bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xc0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return text;
}

// Undoes BytesAsText: 0xc3 0xa9 gives (3 << 6) | 0x29, which is 0xe9. Two bits of the lead byte
// are enough, as BytesAsText writes no lead but 0xc2 and 0xc3.
std::string TextAsBytes(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xc0 && i + 1 < text.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3f));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

// Bytes that are not UTF-8 are replaced, where dump would throw by default. Newlines inside
// strings are escaped, so a record stays on one line.
std::string Line(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::json MessageLines(const vwbatch::Item& item) {
  nlohmann::json lines = nlohmann::json::array();
  for (const auto& [who, what] : item.messages) lines.push_back(vwbatch::DiagnosticLine(who, what));
  return lines;
}

nlohmann::json TallyJson(const vwbatch::Tally& t) {
  return {{"converted", t.converted}, {"failed", t.failed}, {"skipped", t.skipped}};
}

}  // namespace

std::string PlanLine(const vwbatch::Item& item, bool journal) {
  nlohmann::json j = {{"path", BytesAsText(item.found.path)},
                      {"name", vwbatch::Printable(item.found.path)},  // as messages show it
                      {"relative", BytesAsText(item.found.relative)},
                      {"size", static_cast<uint64_t>(item.found.st.st_size)},
                      {"mtime_s", static_cast<int64_t>(item.found.st.st_mtim.tv_sec)},
                      {"mtime_ns", static_cast<int64_t>(item.found.st.st_mtim.tv_nsec)},
                      {"archive", item.archive},
                      {"output", BytesAsText(item.output)},
                      {"done", item.done}};
  if (item.done) {
    j["messages"] = MessageLines(item);
    j["tally"] = TallyJson(item.tally);
  } else if (journal) {
    j["records"] = item.records;
  }
  return Line(j);
}

std::string WarningLine(const std::string& said) {
  return Line({{"warning", said}});
}

std::string RefusalLine(const std::string& said, int status, bool usage) {
  return Line({{"error", said}, {"status", status}, {"usage", usage}});
}

std::vector<std::unique_ptr<vwbatch::Item>> ReadPlanLines(std::string_view lines,
                                                          std::vector<nlohmann::json>* settled) {
  std::vector<std::unique_ptr<vwbatch::Item>> items;
  while (!lines.empty()) {
    // The last line may lack its newline: `end` is then the size, and the second min keeps
    // remove_prefix in bounds. An empty line is not skipped; parsing it throws.
    const size_t end = std::min(lines.find('\n'), lines.size());
    const nlohmann::json j = nlohmann::json::parse(lines.substr(0, end));
    lines.remove_prefix(std::min(end + 1, lines.size()));
    vwbatch::Item& item = *items.emplace_back(std::make_unique<vwbatch::Item>());
    item.found.path = TextAsBytes(j.at("path").get<std::string>());
    item.found.relative = TextAsBytes(j.at("relative").get<std::string>());
    item.found.st = {};
    if (!vwinputs::Whole(j, "size", &item.found.st.st_size) ||
        !vwinputs::Whole(j, "mtime_s", &item.found.st.st_mtim.tv_sec) ||
        !vwinputs::Whole(j, "mtime_ns", &item.found.st.st_mtim.tv_nsec)) {
      throw std::invalid_argument("not a whole number");
    }
    item.archive = j.at("archive").get<bool>();
    item.output = TextAsBytes(j.at("output").get<std::string>());
    item.done = j.at("done").get<bool>();
    for (const auto& record : j.value("records", nlohmann::json::array())) {
      item.records.push_back(record.get<std::string>());
    }
    // Pushed for pending items too, as null, so that both lists keep the same index;
    // vwhost_batch_run counts on that.
    settled->push_back(
        item.done ? nlohmann::json{{"messages", j.at("messages")}, {"tally", j.at("tally")}}
                  : nlohmann::json());
  }
  return items;
}

// A done item's messages and tally come from `settled`, because ReadPlanLines does not put them
// into the item.
std::string ResultLine(const vwbatch::Item& item, const nlohmann::json& settled) {
  nlohmann::json out = settled.is_null() ? nlohmann::json{{"messages", MessageLines(item)},
                                                          {"tally", TallyJson(item.tally)}}
                                         : settled;
  out["journal"] = item.records;
  return Line(out);
}

}  // namespace vwapi
