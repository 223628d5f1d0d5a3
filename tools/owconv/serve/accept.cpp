/*
 * Splits the header at its commas, reads each element into a range with its weight, and then
 * scores every offer against those ranges. An offer's score comes from the most specific range
 * that covers it, and the best score so far decides the index. Weights are whole thousandths, so
 * comparing them is exact.
 */
#include "serve/accept.h"

#include <algorithm>
#include <optional>

#include "serve/header_text.h"

namespace owserve {
namespace {

// A qvalue in thousandths: "0" to "1", at most three decimals; none for
// anything else.
std::optional<int> Weight(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int whole = text[0] - '0', thousandths = 0;
  if (text.size() > 1) {
    if (text[1] != '.' || text.size() > 5) return std::nullopt;
    // Each digit is worth a tenth of the one before: "0.25" adds 2 * 100, then 5 * 10, for 250.
    int scale = 100;
    for (char ch : text.substr(2)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      thousandths += (ch - '0') * scale;
      scale /= 10;
    }
  }
  // "1.000" passes as 1000, but "1.5" would weigh more than the whole.
  if (whole == 1 && thousandths != 0) return std::nullopt;
  return whole * 1000 + thousandths;
}

struct Range {
  std::string_view type, subtype;
  int weight = 1000;
};

// One element of the list, or none when it is malformed (a client's
// mistake costs that element only).
std::optional<Range> ParseRange(std::string_view element) {
  const size_t semicolon = element.find(';');
  const std::string_view media = TrimBlanks(element.substr(0, semicolon));
  const size_t slash = media.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == media.size())
    return std::nullopt;
  Range range{media.substr(0, slash), media.substr(slash + 1)};
  if (range.type == "*" && range.subtype != "*") return std::nullopt;
  // `at` stands on the semicolon before a parameter. After the last one `next` is npos, and substr
  // clips the huge length to what is left. Parameters other than q are passed over.
  for (size_t at = semicolon; at != std::string_view::npos;) {
    const size_t next = element.find(';', at + 1);
    const std::string_view parameter = TrimBlanks(element.substr(at + 1, next - at - 1));
    at = next;
    const size_t equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !SameAsciiText(TrimBlanks(parameter.substr(0, equals)), "q"))
      continue;
    const std::optional<int> weight = Weight(TrimBlanks(parameter.substr(equals + 1)));
    if (!weight) return std::nullopt;
    range.weight = *weight;
  }
  return range;
}

}  // namespace

size_t ChooseType(std::string_view accept, const std::vector<std::string_view>& offered) {
  std::vector<Range> ranges;
  // An empty header still gives one empty element, which ParseRange turns away, so no ranges
  // remain and the first offer stands.
  for (size_t at = 0; at <= accept.size();) {
    const size_t comma = std::min(accept.find(',', at), accept.size());
    if (auto range = ParseRange(accept.substr(at, comma - at))) ranges.push_back(*range);
    at = comma + 1;
  }
  // For each offer: its weight, how specific the range that gave it, and
  // that range's place in the list (earlier is better).
  struct Score {
    int weight = 0, specificity = -1;
    size_t place = 0;
    bool Beats(const Score& other) const {
      if (weight != other.weight) return weight > other.weight;
      if (specificity != other.specificity) return specificity > other.specificity;
      return place < other.place;
    }
  };
  size_t best = 0;
  Score bestScore;
  for (size_t i = 0; i < offered.size(); ++i) {
    const size_t slash = offered[i].find('/');
    const std::string_view type = offered[i].substr(0, slash),
                           subtype = offered[i].substr(slash + 1);
    Score score;
    for (size_t k = 0; k < ranges.size(); ++k) {
      const Range& r = ranges[k];
      int specificity = -1;
      if (r.type == "*") {
        specificity = 0;
      } else if (SameAsciiText(r.type, type)) {
        specificity = r.subtype == "*" ? 1 : SameAsciiText(r.subtype, subtype) ? 2 : -1;
      }
      if (specificity > score.specificity) score = {r.weight, specificity, k};
    }
    // A best weight of 0 means nothing is chosen yet.
    if (score.specificity >= 0 && score.weight > 0 &&
        (bestScore.weight == 0 || score.Beats(bestScore))) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace owserve
