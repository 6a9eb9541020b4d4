// The fit's kernel on 999 units of size 199: log-likelihood, derivatives of order 1 to 3, one whole fit.

#include <benchmark/benchmark.h>

#include <array>
#include <span>

#include "bench_data.h"
#include "driver/report_routines.h"
#include "estimate/tail_counts.h"
#include "io/output.h"

namespace quillmere::bench {
namespace {

// A point near the maximum of the benchmark data's likelihood.
constexpr double bench_p = 0.3;
constexpr double bench_theta = 0.2;

// Holds three columns of class_capacity_of_tables entries end to end in one flat array, with one
// maximum per column; the capacity is passed beside the table wherever it is used.
struct TailTable {
  std::array<std::int32_t, 3 * class_capacity_of_tables> work_table{};
  std::array<std::int32_t, 3> column_max{};
};

// Builds the counts on the first call only. The benchmarks call this before their loops, so the
// build stays out of the measured time.
const TailTable& tail_table() {
  static const TailTable table = [] {
    TailTable t;
    const UnitObservations& units = benchmark_units();
    std::int32_t code = 0;
    build_tail_counts(table_units, units.affected_counts, units.unit_sizes, t.work_table, class_capacity_of_tables,
                      t.column_max, code);
    return t;
  }();
  return table;
}

void evaluate_log_likelihood_999_units(benchmark::State& state) {
  const TailTable& t = tail_table();
  double p = bench_p;
  for (auto _ : state) {
    double result = 0.0;
    // Makes the compiler assume p may have changed, so it cannot compute the result once and move
    // the evaluation out of the loop.
    benchmark::DoNotOptimize(p);
    evaluate_log_likelihood(p, bench_theta, t.work_table, class_capacity_of_tables, t.column_max, result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(evaluate_log_likelihood_999_units);

void evaluate_derivatives_999_units(benchmark::State& state) {
  const TailTable& t = tail_table();
  const auto K = static_cast<std::int32_t>(state.range(0));
  // K is one more than the derivative order: 2 picks the order 1 signs, 3 order 2, and any other
  // value order 3. The call gets K result slots, so an argument above 4 would overrun the array of
  // four.
  const std::span<const std::int32_t> signs = K == 2   ? std::span<const std::int32_t>(derivative_signs_order1)
                                              : K == 3 ? std::span<const std::int32_t>(derivative_signs_order2)
                                                       : std::span<const std::int32_t>(derivative_signs_order3);
  std::array<double, 4> result{};
  double p = bench_p;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    evaluate_derivatives(p, bench_theta, t.work_table, class_capacity_of_tables, t.column_max, K, signs,
                         std::span<double>(result.data(), static_cast<std::size_t>(K)));
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(evaluate_derivatives_999_units)->ArgName("K")->Arg(2)->Arg(3)->Arg(4);

// The whole fit, from the data checks to the final log-likelihood, its report lines thrown away.
void fit_beta_binomial_999_units(benchmark::State& state) {
  const UnitObservations& units = benchmark_units();
  ReportToNowhere out;
  ReportWriter& report = out.report;
  std::array<double, unit_capacity> unit_sizes_real{};
  std::array<double, unit_capacity> unit_proportions{};
  std::array<std::int32_t, 3 * class_capacity_of_tables> work_table{};
  constexpr std::int32_t iteration_limit = 9;
  // Widening the float keeps its rounding, so the threshold is about 0.0099999998 and not the
  // double 0.01.
  const double threshold = static_cast<double>(0.01f);
  std::int32_t iterations = 0;
  BbdEstimates estimates;
  for (auto _ : state) {
    // The count is passed in as the limit and read back after the loop as the iterations used, so
    // it must be reset before each fit or the next would start from the previous fit's count.
    iterations = iteration_limit;
    fit_beta_binomial(table_units, units.affected_counts, units.unit_sizes, unit_sizes_real, unit_proportions,
                      work_table, class_capacity_of_tables, iterations, threshold, estimates, report);
    benchmark::DoNotOptimize(estimates);
  }
  // Both counters show the last fit only; each pass fits the same data from the same limit.
  state.counters["iterations"] = iterations;
  state.counters["mle_error_code"] = estimates.mle_error_code;
}
BENCHMARK(fit_beta_binomial_999_units);

}  // namespace
}  // namespace quillmere::bench
