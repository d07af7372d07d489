// What the benchmarks that print ratios share: repetitions run interleaved, and the median time
// per iteration of every benchmark kept for the ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Console output as usual, plus the time per iteration of every benchmark for the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // The median of the repetitions where there are several, else the single run.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration && !seconds_.count(run.benchmark_name())) {
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double seconds(const std::string& name) const {
    auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

// The fastest and the slowest repetition, reported beside the median (as "_min" and "_max").
inline double fastest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
inline double slowest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// Initialises the library from the command line with repetitions interleaved in random order, so
// that a burst of load on the machine spreads over all benchmarks instead of skewing one ratio.
// False when an argument is not understood.
inline bool initInterleaved(int argc, char** argv) {
  // Kept for the program's life, as the library may refer to its arguments.
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Registers benchmark `name` running fn(state), repeated, with only the aggregates reported (the
// median, and the fastest and slowest repetitions): the machine is shared, and the median of the
// repetitions keeps the ratios steady.
template <class Fn>
void registerRepeated(const std::string& name, Fn&& fn, benchmark::TimeUnit unit) {
  constexpr int kRepetitions = 5;
  benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn))
      ->Unit(unit)
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min", fastest)
      ->ComputeStatistics("max", slowest)
      ->ReportAggregatesOnly(true);
}

// The same for fn(state, arg).
inline void registerRepeated(const std::string& name,
                             void (*fn)(benchmark::State&, const std::string&),
                             const std::string& arg, benchmark::TimeUnit unit) {
  registerRepeated(
      name, [fn, arg](benchmark::State& st) { fn(st, arg); }, unit);
}

}  // namespace bench
