// What a call from R or Python costs beside the analysis it makes: the units of a CSV of x and n
// (QUILLMERE_BENCH_UNITS; bench/bindings_speed.sh writes 999 units of 199) analysed by analyse()
// alone, as the tool analyses a data set it has read, and through the library the bindings call
// (the units checked and copied from columns, the analysis, the results table made).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fittool/api/api.h"

namespace quillmere::bench {
namespace {

struct Columns {
  std::vector<std::int32_t> x;
  std::vector<std::int32_t> n;
};

// The CSV's columns x and n, in that order after a header line.
const Columns& units() {
  static const Columns columns = [] {
    const char* path = std::getenv("QUILLMERE_BENCH_UNITS");
    if (path == nullptr) throw std::runtime_error("QUILLMERE_BENCH_UNITS names no CSV of x and n");
    std::ifstream in(path);
    Columns read;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string x;
      std::string n;
      std::getline(fields, x, ',');
      std::getline(fields, n, ',');
      read.x.push_back(std::stoi(x));
      read.n.push_back(std::stoi(n));
    }
    return read;
  }();
  return columns;
}

fittool::UnitRows rows_of(const Columns& columns) {
  fittool::UnitRows rows;
  rows.x.name = "x";
  rows.x.int32 = columns.x;
  rows.n.name = "n";
  rows.n.int32 = columns.n;
  rows.titles = {"bench"};
  return rows;
}

void analysis_alone(benchmark::State& state) {
  const fittool::DataSet data = fittool::data_sets_from_rows(rows_of(units()), 5.0, 1).sets.at(0);
  fittool::AnalysisOptions options;
  options.intervals = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(fittool::analyse(data, options));
}
BENCHMARK(analysis_alone)->ArgName("intervals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void through_the_library(benchmark::State& state) {
  const fittool::UnitRows rows = rows_of(units());
  fittool::FitOptions options;
  options.intervals = state.range(0) != 0;
  options.threads = 1;
  for (auto _ : state) {
    const fittool::DataSetsOrError read = fittool::data_sets_from_rows(rows, options.min_expected, 1);
    const fittool::FitRun run = fittool::fit_data_sets(read.sets, options, false);
    benchmark::DoNotOptimize(fittool::results_table(run.results, false));
  }
}
BENCHMARK(through_the_library)->ArgName("intervals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillmere::bench
