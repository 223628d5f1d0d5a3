// Throughput of the filter against the floor the interface sets: one call
// of the host's character routine, through a pointer, per printable byte.
//
// Every benchmark measures the filter and the floor over the same bytes in
// the same iteration, alternating which goes first, and reports
//   bytes_per_second  the filter (file bytes per second of decoding)
//   floor_B/s         the floor over the text of the same file, its loop in
//                     a library loaded as the filter is
//   ratio             filter throughput / floor throughput
//   exe_floor_B/s     the same loop compiled into the executable, beside the
//                     routine: on processors where calls between far apart
//                     objects cost more, it is faster than any filter can be
// Chunked reading reports its time against an unchunked pass of the same
// document (vs_unchunked); returns to recorded places report the cost of a
// return at 10%, 50% and 90% of the file and the spread between them.
//
// Own flags (the rest are Google Benchmark's):
//   --vw_sizes_kib=1024,65536   document sizes
//   --vw_buffers_kib=2,64       reader buffer sizes (option 112)
//   --vw_profile=MIX            no benchmarks: decode one document once, for
//                               callgrind; with --vw_size_kib=N,
//                               --vw_buffer_kib=N and --vw_chunked
//   --vw_write=MIX --vw_size_kib=N --vw_out=PATH
//                               no benchmarks: write the document to PATH,
//                               for programs that read files
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/counting_host.h"
#include "bench/documents.h"
#include "testkit/heap_counter.h"

namespace vwbench {
namespace {

// Read through a volatile so that the compiler cannot see which routine
// the floor calls, and must call it through the pointer as the filter does.
SOEmitCharFn volatile g_floorRoutine = CountChar;

bool g_failed = false;

// The filter this build produced, unless VUDIR_BENCH_FILTER names another
// copy (to compare two builds on the same documents).
const Filter& TheFilter() {
  static const Filter filter([] {
    const char* other = getenv("VUDIR_BENCH_FILTER");
    return other != nullptr && *other != '\0' ? other : VUDIR_FILTER_PATH;
  }());
  return filter;
}

struct Sample {
  Document doc;
  uint64_t printable = 0;  // calls the floor makes over the text
  const uint8_t* Text() const { return doc.bytes.data() + kTextStart; }
  size_t TextSize() const { return doc.bytes.size() - kTextStart; }
};

// Documents are large; keep the prose ones, which several benchmarks share,
// and only the latest of the others.
const Sample& GetSample(Mix mix, size_t size) {
  static std::map<std::pair<int, size_t>, std::unique_ptr<Sample>> cache;
  const auto key = std::make_pair(static_cast<int>(mix), size);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  if (mix != Mix::kProse) {
    for (auto i = cache.begin(); i != cache.end();) {
      i = i->first.first != static_cast<int>(Mix::kProse) ? cache.erase(i) : std::next(i);
    }
  }
  auto s = std::make_unique<Sample>();
  s->doc = MakeDocument(mix, size);
  s->printable = PrintableBytes(s->Text(), s->TextSize());
  return *cache.emplace(key, std::move(s)).first->second;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The floor that the ratios use: loaded from a library, as the filter is.
FloorFn LibraryFloor() {
  static const FloorFn floor = LoadFloor(VUDIR_FLOOR_PATH);
  return floor;
}

double TimeFloor(const Sample& s, FloorFn pass = LibraryFloor()) {
  Counts counts;
  const SOEmitCharFn emit = g_floorRoutine;
  const auto t0 = Clock::now();
  pass(s.Text(), s.TextSize(), emit, reinterpret_cast<uint64_t>(&counts), 0);
  const double t = Since(t0);
  benchmark::DoNotOptimize(counts.chars);
  return t;
}

struct Pass {
  double seconds = 0;
  uint64_t allocations = 0;
  Counts counts;
};

// One document from open to the end of its text. The instance block and
// reader are set up before the clock starts, as they are once per document
// whatever its size.
Pass TimeFilter(const Sample& s, uint32_t bufferKiB, bool chunked) {
  OpenDocument d(TheFilter(), s.doc.bytes.data(), s.doc.bytes.size(), bufferKiB);
  d.counts().breakAnswer = chunked ? 1 : 0;
  Pass p;
  const auto t0 = Clock::now();
  d.Open();
  vwtest::HeapCounter::Start();
  d.ReadToEnd(chunked);
  p.allocations = vwtest::HeapCounter::Stop().allocations;
  p.seconds = Since(t0);
  p.counts = d.counts();
  return p;
}

// A pass that did not decode the document as generated is a fault, not a
// figure.
bool Check(benchmark::State& st, const Sample& s, const Pass& p) {
  const char* error = nullptr;
  if (p.counts.docEnds != 1) error = "the text did not end exactly once";
  if (p.counts.breaks != s.doc.paragraphs) error = "paragraph breaks differ from the document's";
  // Format lines are printable bytes that are not text; elsewhere every
  // printable byte must reach the character routine.
  if (s.doc.mix != Mix::kFormats && p.counts.chars != s.printable) {
    error = "characters differ from the printable bytes";
  }
  if (p.allocations != 0) error = "the filter allocated while decoding";
  if (error == nullptr) return true;
  g_failed = true;
  st.SkipWithError(error);
  return false;
}

void BM_Mix(benchmark::State& st, Mix mix, size_t size, uint32_t bufferKiB) {
  const Sample& s = GetSample(mix, size);
  double filter = 0, floor = 0, exeFloor = 0;
  int turn = 0;
  for (auto _ : st) {
    double f = 0;
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0: floor += TimeFloor(s); break;
        case 1: exeFloor += TimeFloor(s, FloorPass); break;
        default: {
          const Pass p = TimeFilter(s, bufferKiB, false);
          if (!Check(st, s, p)) return;
          f = p.seconds;
          break;
        }
      }
    }
    turn = (turn + 1) % 3;
    filter += f;
    st.SetIterationTime(f);
  }
  const double bytes = static_cast<double>(s.doc.bytes.size()) * st.iterations();
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
  st.counters["floor_B/s"] = bytes / floor;
  st.counters["ratio"] = floor / filter;
  st.counters["exe_floor_B/s"] = bytes / exeFloor;
}

void BM_Chunked(benchmark::State& st, size_t size, uint32_t bufferKiB) {
  const Sample& s = GetSample(Mix::kProse, size);
  double chunked = 0, whole = 0, floor = 0;
  int turn = 0;
  for (auto _ : st) {
    double c = 0;
    for (int k = 0; k < 3; ++k) {
      switch ((turn + k) % 3) {
        case 0: floor += TimeFloor(s); break;
        case 1: {
          const Pass p = TimeFilter(s, bufferKiB, false);
          if (!Check(st, s, p)) return;
          whole += p.seconds;
          break;
        }
        default: {
          const Pass p = TimeFilter(s, bufferKiB, true);
          if (!Check(st, s, p)) return;
          c = p.seconds;
          break;
        }
      }
    }
    turn = (turn + 1) % 3;
    chunked += c;
    st.SetIterationTime(c);
  }
  const double bytes = static_cast<double>(s.doc.bytes.size()) * st.iterations();
  st.SetBytesProcessed(static_cast<int64_t>(bytes));
  st.counters["floor_B/s"] = bytes / floor;
  st.counters["ratio"] = floor / chunked;
  st.counters["vs_unchunked"] = chunked / whole;
}

void BM_Return(benchmark::State& st, size_t size, uint32_t bufferKiB) {
  const Sample& s = GetSample(Mix::kProse, size);
  constexpr double kFractions[] = {0.1, 0.5, 0.9};
  constexpr int kPlaces = 3, kReturnsPerPlace = 16;
  OpenDocument d(TheFilter(), s.doc.bytes.data(), s.doc.bytes.size(), bufferKiB);
  d.counts().breakAnswer = 1;
  d.Open();
  // Real chunk ends, recorded as a host does while it reads the document.
  uint8_t saves[kPlaces][VW_SAVE_SIZE];
  int found = 0;
  while (d.counts().docEnds == 0) {
    d.ReadChunk();
    uint8_t save[VW_SAVE_SIZE];
    const uint32_t at = d.Record(save);
    if (found < kPlaces && at >= kFractions[found] * s.doc.bytes.size()) {
      memcpy(saves[found++], save, sizeof save);
    }
  }
  if (found < kPlaces) {
    g_failed = true;
    st.SkipWithError("too few chunk ends to return to");
    return;
  }
  double perPlace[kPlaces] = {};
  int turn = 0;
  uint64_t allocations = 0;
  for (auto _ : st) {
    double total = 0;
    for (int k = 0; k < kPlaces; ++k) {
      const int place = (turn + k) % kPlaces;
      const auto t0 = Clock::now();
      vwtest::HeapCounter::Start();
      for (int r = 0; r < kReturnsPerPlace; ++r) {
        d.Return(saves[place]);
        d.ReadChunk();
      }
      allocations += vwtest::HeapCounter::Stop().allocations;
      const double t = Since(t0);
      perPlace[place] += t;
      total += t;
    }
    turn = (turn + 1) % kPlaces;
    st.SetIterationTime(total);
  }
  if (allocations != 0) {
    g_failed = true;
    st.SkipWithError("the filter allocated while returning and decoding");
    return;
  }
  const double returns = static_cast<double>(st.iterations()) * kReturnsPerPlace;
  const char* names[kPlaces] = {"ns@10%", "ns@50%", "ns@90%"};
  for (int i = 0; i < kPlaces; ++i) st.counters[names[i]] = perPlace[i] / returns * 1e9;
  const auto [lo, hi] = std::minmax_element(perPlace, perPlace + kPlaces);
  st.counters["spread"] = *hi / *lo;
}

std::string SizeName(size_t kib) {
  return kib % 1024 == 0 ? std::to_string(kib / 1024) + "MiB" : std::to_string(kib) + "KiB";
}

std::vector<size_t> ParseList(const char* text) {
  std::vector<size_t> out;
  while (*text != '\0') {
    char* end = nullptr;
    out.push_back(strtoull(text, &end, 10));
    if (end == text || out.back() == 0) {
      fprintf(stderr, "vudir_bench: bad number list\n");
      exit(2);
    }
    text = *end == ',' ? end + 1 : end;
  }
  return out;
}

struct Flags {
  std::vector<size_t> sizesKiB{1024, 65536};
  std::vector<size_t> buffersKiB{2, 64};
  std::string profile;
  size_t sizeKiB = 8192;
  size_t bufferKiB = 2;
  bool chunked = false;
  std::string write;
  std::string out;
};

// Takes our flags out of argv, leaving Google Benchmark's.
Flags ParseFlags(int* argc, char** argv) {
  Flags f;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* a = argv[i];
    auto value = [a](const char* name) -> const char* {
      const size_t n = strlen(name);
      return strncmp(a, name, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
    };
    if (const char* v = value("--vw_sizes_kib")) {
      f.sizesKiB = ParseList(v);
    } else if (const char* v = value("--vw_buffers_kib")) {
      f.buffersKiB = ParseList(v);
    } else if (const char* v = value("--vw_profile")) {
      f.profile = v;
    } else if (const char* v = value("--vw_size_kib")) {
      f.sizeKiB = ParseList(v).at(0);
    } else if (const char* v = value("--vw_buffer_kib")) {
      f.bufferKiB = ParseList(v).at(0);
    } else if (const char* v = value("--vw_write")) {
      f.write = v;
    } else if (const char* v = value("--vw_out")) {
      f.out = v;
    } else if (strcmp(a, "--vw_chunked") == 0) {
      f.chunked = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return f;
}

// For callgrind: the filter's functions run once over the document, and the
// floor once over its text, each under its own name.
int Profile(const Flags& f) {
  Mix mix;
  if (!MixFromName(f.profile, &mix)) {
    fprintf(stderr, "vudir_bench: no mix named %s\n", f.profile.c_str());
    return 2;
  }
  const Sample& s = GetSample(mix, f.sizeKiB * 1024);
  const Pass p = TimeFilter(s, static_cast<uint32_t>(f.bufferKiB), f.chunked);
  TimeFloor(s);
  TimeFloor(s, FloorPass);
  printf("mix=%s file_bytes=%zu text_bytes=%zu chars=%llu breaks=%llu allocations=%llu\n",
         f.profile.c_str(), s.doc.bytes.size(), s.TextSize(),
         static_cast<unsigned long long>(p.counts.chars),
         static_cast<unsigned long long>(p.counts.breaks),
         static_cast<unsigned long long>(p.allocations));
  return p.allocations == 0 && p.counts.docEnds == 1 ? 0 : 1;
}

int Write(const Flags& f) {
  Mix mix;
  if (!MixFromName(f.write, &mix) || f.out.empty()) {
    fprintf(stderr, "vudir_bench: --vw_write needs a mix and --vw_out\n");
    return 2;
  }
  const Document doc = MakeDocument(mix, f.sizeKiB * 1024);
  FILE* file = fopen(f.out.c_str(), "wb");
  const bool ok =
      file != nullptr && fwrite(doc.bytes.data(), 1, doc.bytes.size(), file) == doc.bytes.size();
  if (file == nullptr || fclose(file) != 0 || !ok) {
    fprintf(stderr, "vudir_bench: cannot write %s\n", f.out.c_str());
    return 1;
  }
  return 0;
}

void Register(const Flags& f) {
  for (size_t kib : f.sizesKiB) {
    const size_t size = kib * 1024;
    const std::string sz = SizeName(kib);
    for (Mix mix : kAllMixes) {
      for (size_t b : f.buffersKiB) {
        const std::string name = std::string(MixName(mix)) + "/" + sz + "/buf:" + SizeName(b);
        benchmark::RegisterBenchmark(name.c_str(), BM_Mix, mix, size, static_cast<uint32_t>(b))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }
    for (size_t b : f.buffersKiB) {
      const std::string name = "chunked/" + sz + "/buf:" + SizeName(b);
      benchmark::RegisterBenchmark(name.c_str(), BM_Chunked, size, static_cast<uint32_t>(b))
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    for (size_t b : f.buffersKiB) {
      const std::string name = "return/" + sz + "/buf:" + SizeName(b);
      benchmark::RegisterBenchmark(name.c_str(), BM_Return, size, static_cast<uint32_t>(b))
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace
}  // namespace vwbench

int main(int argc, char** argv) {
  const vwbench::Flags flags = vwbench::ParseFlags(&argc, argv);
  if (!flags.profile.empty()) return vwbench::Profile(flags);
  if (!flags.write.empty()) return vwbench::Write(flags);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  vwbench::Register(flags);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return vwbench::g_failed ? 1 : 0;
}
