#include "serve/metrics.h"

#include <stdio.h>

namespace owserve {

void Metrics::Request(const std::string& endpoint, int status, uint64_t in, uint64_t out,
                      double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++requests_[{endpoint, status}];
  bytesIn_ += in;
  bytesOut_ += out;
  for (size_t i = 0; i < std::size(kBuckets); ++i) buckets_[i] += seconds <= kBuckets[i];
  ++count_;
  sum_ += seconds;
}

void Metrics::Conversion(const char* outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++conversions_[outcome];
}

std::string Metrics::Text(unsigned long long restarts, int workers, int idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string t;
  char line[512];
  t += "# TYPE owconv_requests_total counter\n";
  for (const auto& [key, n] : requests_) {
    snprintf(line, sizeof line, "owconv_requests_total{endpoint=\"%s\",status=\"%d\"} %llu\n",
             key.first.c_str(), key.second, static_cast<unsigned long long>(n));
    t += line;
  }
  t += "# TYPE owconv_conversions_total counter\n";
  for (const auto& [outcome, n] : conversions_) {
    snprintf(line, sizeof line, "owconv_conversions_total{outcome=\"%s\"} %llu\n", outcome.c_str(),
             static_cast<unsigned long long>(n));
    t += line;
  }
  snprintf(line, sizeof line,
           "# TYPE owconv_bytes_in_total counter\nowconv_bytes_in_total %llu\n"
           "# TYPE owconv_bytes_out_total counter\nowconv_bytes_out_total %llu\n"
           "# TYPE owconv_worker_restarts_total counter\nowconv_worker_restarts_total %llu\n"
           "# TYPE owconv_workers gauge\nowconv_workers %d\nowconv_workers_idle %d\n",
           static_cast<unsigned long long>(bytesIn_), static_cast<unsigned long long>(bytesOut_),
           restarts, workers, idle);
  t += line;
  t += "# TYPE owconv_request_seconds histogram\n";
  for (size_t i = 0; i < std::size(kBuckets); ++i) {
    snprintf(line, sizeof line, "owconv_request_seconds_bucket{le=\"%g\"} %llu\n", kBuckets[i],
             static_cast<unsigned long long>(buckets_[i]));
    t += line;
  }
  snprintf(line, sizeof line,
           "owconv_request_seconds_bucket{le=\"+Inf\"} %llu\nowconv_request_seconds_sum %.6f\n"
           "owconv_request_seconds_count %llu\n",
           static_cast<unsigned long long>(count_), sum_, static_cast<unsigned long long>(count_));
  t += line;
  return t;
}

}  // namespace owserve
