/*
 * Counts requests, conversions and dropped connections, and writes the totals in the Prometheus
 * text format. The three recording methods and Text share one mutex, so they may be called from
 * several threads and a report never shows a request half counted. Worker figures are not kept
 * here: the caller passes them to Text each time.
 */
#include "serve/metrics.h"

#include <stdio.h>

namespace owserve {

void Metrics::Request(const std::string& endpoint, int status, uint64_t in, uint64_t out,
                      double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A pair not seen before starts at zero, so a series appears in the report only after its first
  // request.
  ++requests_[{endpoint, status}];
  bytesIn_ += in;
  bytesOut_ += out;
  Histogram& h = latency_[endpoint];
  // Buckets are cumulative: a request adds one to each whose bound it does not exceed. With bounds
  // of 0.1, 0.5 and 1, a request of 0.3 s adds to the last two. One slower than every bound shows
  // only in `count`.
  for (size_t i = 0; i < std::size(kBuckets); ++i) h.buckets[i] += seconds <= kBuckets[i];
  ++h.count;
  h.sum += seconds;
}

void Metrics::Dropped(const char* reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keyed by the text, not the pointer, so equal reasons from different places are counted
  // together.
  ++dropped_[reason];
}

void Metrics::Conversion(const char* outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++conversions_[outcome];
}

std::string Metrics::Text(unsigned long long restarts, int workers, int idle) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string t;
  // Reused for each piece, which is appended to `t` before the next one overwrites it.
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
  t += "# TYPE owconv_dropped_connections_total counter\n";
  for (const auto& [reason, n] : dropped_) {
    snprintf(line, sizeof line, "owconv_dropped_connections_total{reason=\"%s\"} %llu\n",
             reason.c_str(), static_cast<unsigned long long>(n));
    t += line;
  }
  snprintf(line, sizeof line,
           "# TYPE owconv_bytes_in_total counter\nowconv_bytes_in_total %llu\n"
           "# TYPE owconv_bytes_out_total counter\nowconv_bytes_out_total %llu\n"
           "# TYPE owconv_worker_restarts_total counter\nowconv_worker_restarts_total %llu\n"
           "# TYPE owconv_workers gauge\nowconv_workers %d\n"
           "# TYPE owconv_workers_idle gauge\nowconv_workers_idle %d\n",
           static_cast<unsigned long long>(bytesIn_), static_cast<unsigned long long>(bytesOut_),
           restarts, workers, idle);
  t += line;
  t += "# TYPE owconv_request_seconds histogram\n";
  for (const auto& [endpoint, h] : latency_) {
    const char* e = endpoint.c_str();
    for (size_t i = 0; i < std::size(kBuckets); ++i) {
      // The bound is printed with %g, without trailing zeros, so 0.5 reads le="0.5".
      snprintf(line, sizeof line, "owconv_request_seconds_bucket{endpoint=\"%s\",le=\"%g\"} %llu\n",
               e, kBuckets[i], static_cast<unsigned long long>(h.buckets[i]));
      t += line;
    }
    // The +Inf bucket must equal the count, as the format's buckets are cumulative, so both are
    // written from `h.count`.
    snprintf(line, sizeof line,
             "owconv_request_seconds_bucket{endpoint=\"%s\",le=\"+Inf\"} %llu\n"
             "owconv_request_seconds_sum{endpoint=\"%s\"} %.6f\n"
             "owconv_request_seconds_count{endpoint=\"%s\"} %llu\n",
             e, static_cast<unsigned long long>(h.count), e, h.sum, e,
             static_cast<unsigned long long>(h.count));
    t += line;
  }
  return t;
}

}  // namespace owserve
