// The data tool's analysis: one data set of 999 units of size 199 (the fit alone, the whole analysis
// with both profile intervals), one of 1,000,000 units of sizes 1 to 10,000, one of 10^7 units of size
// 50 (where the passes over the rows cost the most), and units far beyond the tail counts' reach:
// 1,000 units of 10^5 and 20 units of about 10^7 and 10^9, with both intervals.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
  if (largest > 100000) {
    // binomial draws of 10^7 and more, by the normal approximation (the data need only be fixed)
    std::mt19937_64 random(20261222);
    std::gamma_distribution<double> a(0.3 / 0.25), b(0.7 / 0.25);
    std::uniform_int_distribution<std::int32_t> size(smallest, largest);
    std::normal_distribution<double> normal;
    fittool::DataSet data;
    data.file = "bench";
    data.set_number = 1;
    data.layout = "units";
    for (std::int32_t i = 0; i < units; ++i) {
      const double ga = a(random);
      const double q = ga / (ga + b(random));
      const std::int32_t n = size(random);
      const double x = n * q + std::sqrt(n * q * (1.0 - q)) * normal(random);
      data.rows.push_back({static_cast<std::int32_t>(std::clamp(std::round(x), 0.0, static_cast<double>(n))), n, 1});
    }
    return data;
  }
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

void analyse_ten_million_units_of_50(benchmark::State& state) {
  static const fittool::DataSet data = beta_binomial_units(10000000, 50, 50);
  for (auto _ : state) benchmark::DoNotOptimize(fittool::analyse(data, fittool::AnalysisOptions{}));
}
BENCHMARK(analyse_ten_million_units_of_50)->Unit(benchmark::kMillisecond);

// Units of 10^5, 10^7 and 10^9: the likelihood's cost is set by the distinct values, not by n.
void analyse_units_far_beyond_the_tail_counts(benchmark::State& state) {
  static const fittool::DataSet hundred_thousand = beta_binomial_units(1000, 100000, 100000);
  static const fittool::DataSet ten_million = beta_binomial_units(20, 5700000, 9400000);
  static const fittool::DataSet billion = beta_binomial_units(20, 950000000, 1000000000);
  const fittool::DataSet& data = state.range(0) == 5 ? hundred_thousand : state.range(0) == 7 ? ten_million : billion;
  for (auto _ : state) benchmark::DoNotOptimize(fittool::analyse(data, fittool::AnalysisOptions{}));
}
BENCHMARK(analyse_units_far_beyond_the_tail_counts)->ArgName("log10_n")->Arg(5)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere::bench
