// The data tool's analysis: one data set of 999 units of size 199 (the fit alone, the whole analysis
// with both profile intervals) and one of 1,000,000 units of sizes 1 to 10,000.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/likelihood.h"

namespace quillmere::bench {
namespace {

// Units drawn from a beta-binomial (p = 0.3, theta = 0.25) with a fixed seed, sizes uniform on
// smallest..largest, so every run measures the same data.
fittool::DataSet beta_binomial_units(std::int32_t units, std::int32_t smallest, std::int32_t largest) {
  std::mt19937_64 random(20261222);
  const double p = 0.3;
  const double theta = 0.25;
  std::gamma_distribution<double> affected_share(p / theta);
  std::gamma_distribution<double> unaffected_share((1.0 - p) / theta);
  std::uniform_int_distribution<std::int32_t> size(smallest, largest);
  fittool::DataSet data;
  data.file = "bench";
  data.set_number = 1;
  data.layout = "units";
  data.rows.reserve(static_cast<std::size_t>(units));
  for (std::int32_t i = 0; i < units; ++i) {
    const double a = affected_share(random);
    const double q = a / (a + unaffected_share(random));
    const std::int32_t n = size(random);
    data.rows.push_back({std::binomial_distribution<std::int32_t>(n, q)(random), n, 1});
  }
  return data;
}

const fittool::DataSet& classic_sized_units() {
  static const fittool::DataSet data = beta_binomial_units(999, 199, 199);
  return data;
}

const fittool::DataSet& million_units() {
  static const fittool::DataSet data = beta_binomial_units(1000000, 1, 10000);
  return data;
}

void maximise_999_units_of_199(benchmark::State& state) {
  const fittool::DataSet& data = classic_sized_units();
  for (auto _ : state) {
    const fittool::Likelihood likelihood(data.rows);
    benchmark::DoNotOptimize(likelihood.maximise());
  }
}
BENCHMARK(maximise_999_units_of_199)->Unit(benchmark::kMicrosecond);

void analyse_999_units_of_199(benchmark::State& state) {
  const fittool::DataSet& data = classic_sized_units();
  fittool::AnalysisOptions options;
  options.intervals = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(fittool::analyse(data, options));
}
BENCHMARK(analyse_999_units_of_199)->ArgName("intervals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void analyse_million_units_up_to_10000(benchmark::State& state) {
  const fittool::DataSet& data = million_units();
  for (auto _ : state) benchmark::DoNotOptimize(fittool::analyse(data, fittool::AnalysisOptions{}));
}
BENCHMARK(analyse_million_units_up_to_10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere::bench
