// What the server counts, shown by GET /metrics in the Prometheus text
// format.
#ifndef VUDIR_TOOLS_OWCONV_SERVE_METRICS_H
#define VUDIR_TOOLS_OWCONV_SERVE_METRICS_H

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace owserve {

class Metrics {
 public:
  void Request(const std::string& endpoint, int status, uint64_t in, uint64_t out, double seconds);
  void Conversion(const char* outcome);
  // A connection dropped for being too slow: `reason` is head or body.
  void Dropped(const char* reason);
  std::string Text(unsigned long long restarts, int workers, int idle);

 private:
  // Upper bounds of the latency histogram's buckets, in seconds.
  static constexpr double kBuckets[] = {0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 30};
  std::mutex mutex_;
  std::map<std::pair<std::string, int>, uint64_t> requests_;
  struct Histogram {
    uint64_t buckets[std::size(kBuckets)] = {};
    uint64_t count = 0;
    double sum = 0;
  };
  std::map<std::string, uint64_t> conversions_;
  std::map<std::string, uint64_t> dropped_;
  uint64_t bytesIn_ = 0, bytesOut_ = 0;
  std::map<std::string, Histogram> latency_;  // by endpoint
};

}  // namespace owserve

#endif
