// Parse speed over benchmark_urls.txt (made by make_benchmark_urls.py): absolute URLs (all, and only the
// ASCII ones, which never reach ICU), relative references against a base, and the whole file. Prints the time
// per URL
// ("per_url") and bytes per second. Not run by the tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

namespace url = pomelark::url;

// The base is parsed while the corpus loads, so resolve timings cover only resolve_url.
struct Reference {
  url::ParsedUrl base;
  std::string text;
};

// The byte counts are the summed text lengths used for the bytes-per-second figures. Every ASCII
// line is in both `ascii` and `absolute`.
struct Corpus {
  std::vector<std::string> absolute;
  std::vector<std::string> ascii;  // the absolute URLs that are ASCII, which never reach ICU
  std::size_t ascii_bytes = 0;
  std::vector<Reference> relative;
  std::size_t absolute_bytes = 0;
  std::size_t relative_bytes = 0;
};

// The file is read and the bases parsed once, outside every timed loop.
const Corpus& corpus() {
  // The function-local static is built by this lambda on the first call only, and every benchmark
  // then shares it.
  static const Corpus loaded = [] {
    Corpus c;
    std::ifstream in(POMELARK_URL_BENCHMARK_DATA);
    // An unreadable file ends the process with status 1, so no benchmark reports figures over an
    // empty corpus.
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", POMELARK_URL_BENCHMARK_DATA);
      std::exit(1);
    }
    for (std::string line; std::getline(in, line);) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        // Each char is cast to unsigned char so that bytes of 0x80 and above are not read as
        // negative values.
        if (std::all_of(line.begin(), line.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
          c.ascii_bytes += line.size();
          c.ascii.push_back(line);
        }
        c.absolute_bytes += line.size();
        c.absolute.push_back(std::move(line));
        continue;
      }
      // A line holding a tab is base, tab, reference. A line whose base fails to parse is dropped
      // and counted nowhere.
      auto base = url::parse_absolute_url(line.substr(0, tab));
      if (base) {
        c.relative_bytes += line.size() - tab - 1;
        c.relative.push_back({std::move(*base), line.substr(tab + 1)});
      }
    }
    return c;
  }();
  return loaded;
}

void report(benchmark::State& state, std::size_t urls, std::size_t bytes, std::size_t failures) {
  // Items and bytes are per pass over the corpus, multiplied by the number of timed passes.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  // kIsIterationInvariantRate turns `urls` into URLs per second, and kInvert turns that into
  // seconds per URL.
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["urls"] = static_cast<double>(urls);
  state.counters["failed"] = static_cast<double>(failures);
}

// DoNotOptimize keeps each result alive, so the parse is not optimised away; the returned count
// feeds the "failed" counter.
std::size_t parse_all(const std::vector<std::string>& texts) {
  std::size_t failures = 0;
  for (const std::string& text : texts) {
    auto parsed = url::parse_absolute_url(text);
    failures += parsed ? 0 : 1;
    benchmark::DoNotOptimize(parsed);
  }
  return failures;
}

std::size_t resolve_all_relative(const Corpus& c) {
  std::size_t failures = 0;
  for (const Reference& reference : c.relative) {
    auto resolved = url::resolve_url(reference.base, reference.text);
    failures += resolved ? 0 : 1;
    benchmark::DoNotOptimize(resolved);
  }
  return failures;
}

void bm_parse_absolute(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t failures = 0;
  // `failures` is overwritten on every pass. The corpus never changes, so the last pass's count
  // stands for all of them.
  for (auto _ : state) {
    (void)_;
    failures = parse_all(c.absolute);
  }
  report(state, c.absolute.size(), c.absolute_bytes, failures);
}

void bm_parse_absolute_ascii(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t failures = 0;
  for (auto _ : state) {
    (void)_;
    failures = parse_all(c.ascii);
  }
  report(state, c.ascii.size(), c.ascii_bytes, failures);
}

void bm_resolve_relative(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t failures = 0;
  for (auto _ : state) {
    (void)_;
    failures = resolve_all_relative(c);
  }
  report(state, c.relative.size(), c.relative_bytes, failures);
}

void bm_whole_file(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t failures = 0;
  for (auto _ : state) {
    (void)_;
    failures = parse_all(c.absolute) + resolve_all_relative(c);
  }
  report(state, c.absolute.size() + c.relative.size(), c.absolute_bytes + c.relative_bytes, failures);
}

// Reading the parts back and serialising the origin, as the program's policies do for each navigation.
void bm_parse_and_read_parts(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    (void)_;
    for (const std::string& text : c.absolute) {
      if (auto parsed = url::parse_absolute_url(text)) {
        benchmark::DoNotOptimize(url::scheme_of(*parsed));
        benchmark::DoNotOptimize(url::path_of(*parsed));
        benchmark::DoNotOptimize(url::query_of(*parsed));
        benchmark::DoNotOptimize(url::origin_text(url::origin_of(*parsed)));
      }
    }
  }
  report(state, c.absolute.size(), c.absolute_bytes, 0);
}

// Registers each function with the benchmark library under its own name.
BENCHMARK(bm_parse_absolute);
BENCHMARK(bm_parse_absolute_ascii);
BENCHMARK(bm_resolve_relative);
BENCHMARK(bm_whole_file);
BENCHMARK(bm_parse_and_read_parts);

}  // namespace

// Supplies main, which runs the registered benchmarks and takes the library's command-line
// options.
BENCHMARK_MAIN();
