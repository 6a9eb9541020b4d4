// The regression of p and theta on covariates: the 58 litters of VGAM's lirat with one numeric and one
// four-level factor covariate (fit, profile intervals of every coefficient and the term tests), and
// 10^6 units in a 3 x 4 factor design for p with a 3-level factor for theta, on one thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fittool/model/formula.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/regression/regression.h"

namespace quillmere::bench {
namespace {

using fittool::DataSet;

fittool::Formula formula(const char* text) {
  std::string error;
  return *fittool::parse_formula(text, error);
}

DataSet lirat() {
  fittool::ReadOptions options;
  options.x_column = "R";
  options.n_column = "N";
  options.covariates = {"hb", "grp"};
  DataSet data;
  fittool::read_data_sets(QUILLMERE_SOURCE_DIR "/src/fittool/testdata/regression/lirat.csv", "lirat.csv", options,
                          [&](DataSet&& d) { data = std::move(d); });
  return data;
}

void fit_and_intervals_lirat(benchmark::State& state) {
  const DataSet data = lirat();
  const fittool::Formula p = formula("hb + factor(grp)");
  const fittool::Formula theta = formula("1");
  fittool::RegressionOptions options;
  options.intervals = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(fittool::fit_regression(data, p, theta, options));
}
BENCHMARK(fit_and_intervals_lirat)->ArgName("intervals")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10^6 units of sizes 1 to 20: p by variety (3) and block (4) with their interaction, theta by variety,
// drawn once from the beta-binomial with a fixed seed.
DataSet million_units() {
  DataSet data;
  data.file = "generated";
  data.set_number = 1;
  data.layout = "units";
  data.covariates = {{"variety", {"A", "B", "C"}, {}}, {"block", {"I", "II", "III", "IV"}, {}}};
  std::mt19937_64 random(20261224);
  const double p_of[3][4] = {{0.1, 0.15, 0.2, 0.12}, {0.3, 0.25, 0.35, 0.3}, {0.05, 0.08, 0.06, 0.1}};
  const double theta_of[3] = {0.1, 0.3, 0.02};
  constexpr std::int32_t units = 1000000;
  data.rows.reserve(units);
  for (std::int32_t i = 0; i < units; ++i) {
    const auto v = static_cast<std::int32_t>(i % 3);
    const auto b = static_cast<std::int32_t>((i / 3) % 4);
    const std::int32_t n = 1 + static_cast<std::int32_t>(random() % 20);
    const double p = p_of[v][b];
    const double theta = theta_of[v];
    std::gamma_distribution<double> a(p / theta, 1.0);
    std::gamma_distribution<double> c((1.0 - p) / theta, 1.0);
    const double ga = a(random);
    const double pi = ga / (ga + c(random));
    std::binomial_distribution<std::int32_t> x(n, pi);
    data.rows.push_back({x(random), n, 1});
    data.covariates[0].row_values.push_back(v);
    data.covariates[1].row_values.push_back(b);
  }
  return data;
}

void million_units_3x4_design(benchmark::State& state) {
  const DataSet data = million_units();
  const fittool::Formula p = formula("variety * block");
  const fittool::Formula theta = formula("variety");
  fittool::RegressionOptions options;
  // as a run without --fitted or --json: the result holds the cells, not the rows
  options.fitted_rows = false;
  for (auto _ : state) benchmark::DoNotOptimize(fittool::fit_regression(data, p, theta, options));
}
BENCHMARK(million_units_3x4_design)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmere::bench
