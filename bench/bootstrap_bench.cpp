// The data tool's bootstrap: B = 999 replicates of dogwood anthracnose 1990 (168 plots of 10) on one
// thread and on several, and the comparison of the two dogwood years with its bootstrap.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fittool/resample/bootstrap.h"
#include "fittool/resample/comparison.h"
#include "fittool/model/data_set.h"
#include "fittool/resample/worker_pool.h"

namespace quillmere::bench {
namespace {

using fittool::DataSet;

DataSet equal_sizes(const char* file, std::int32_t n, const std::vector<int>& frequencies) {
  DataSet data;
  data.file = file;
  data.set_number = 1;
  data.title = file;
  for (std::size_t x = 0; x < frequencies.size(); ++x) {
    for (int k = 0; k < frequencies[x]; ++k) data.rows.push_back({static_cast<std::int32_t>(x), n, 1});
  }
  return data;
}

// The units of ../shared/data/dogwood_anthracnose_1990.dat and _1991.dat, by diseased trees 0..10.
DataSet dogwood_1990() { return equal_sizes("dogwood_anthracnose_1990.dat", 10, {92, 15, 16, 13, 6, 9, 9, 5, 2, 1}); }
DataSet dogwood_1991() { return equal_sizes("dogwood_anthracnose_1991.dat", 10, {63, 20, 8, 9, 4, 12, 6, 13, 7, 12, 7}); }

fittool::DataSetResult fitted(const DataSet& data) {
  fittool::DataSetResult result;
  fittool::FitScratch scratch;
  result.status = fittool::fit_statistics(data.rows, fittool::UnitSizes(data.rows), data.min_expected,
                                          fittool::StatisticsWanted::all, scratch)
                      .status;
  return result;
}

// Argument: threads.
void bootstrap_999_dogwood_1990(benchmark::State& state) {
  const DataSet data = dogwood_1990();
  fittool::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  const fittool::BootstrapOptions options{999, 1};
  for (auto _ : state) {
    fittool::DataSetResult result = fitted(data);
    fittool::bootstrap_data_set(data, result, options, pool);
    benchmark::DoNotOptimize(result.lr_p_value_bootstrap);
  }
}
BENCHMARK(bootstrap_999_dogwood_1990)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// A small data set, where a replicate costs a few microseconds and the pool's hand-over shows: the
// budworm data (12 batches of 20 moths).
void bootstrap_999_budworm(benchmark::State& state) {
  DataSet data;
  data.file = "budworm.csv";
  data.set_number = 1;
  for (const std::int32_t x : {1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16}) data.rows.push_back({x, 20, 1});
  fittool::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  const fittool::BootstrapOptions options{999, 1};
  for (auto _ : state) {
    fittool::DataSetResult result = fitted(data);
    fittool::bootstrap_data_set(data, result, options, pool);
    benchmark::DoNotOptimize(result.lr_p_value_bootstrap);
  }
}
BENCHMARK(bootstrap_999_budworm)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Argument: threads.
void compare_dogwood_years_999(benchmark::State& state) {
  const std::vector<DataSet> sets = {dogwood_1990(), dogwood_1991()};
  std::vector<fittool::DataSetResult> results = {fitted(sets[0]), fitted(sets[1])};
  fittool::WorkerPool pool(static_cast<unsigned>(state.range(0)));
  const fittool::BootstrapOptions options{999, 1};
  for (auto _ : state) {
    const fittool::Comparison comparison = fittool::compare_data_sets(sets, results, options, pool);
    benchmark::DoNotOptimize(comparison.rows.data());
  }
}
BENCHMARK(compare_dogwood_years_999)->ArgName("threads")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere::bench
