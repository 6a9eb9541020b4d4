#include "fittool/resample/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/frequencies.h"
#include "fittool/analysis/likelihood.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {

namespace {

std::size_t at(std::int32_t index) { return static_cast<std::size_t>(index); }

void size_scratch(FitScratch& scratch, std::int32_t largest) {
  const std::size_t classes = at(largest) + 1;
  scratch.observed.resize(classes);
  scratch.expected.resize(classes);
  scratch.class_of_x.resize(classes);
}

// A fit that the bootstrap can compare: the ML point was found, at the interior or on a boundary.
bool usable(FitStatus status) {
  return status == FitStatus::converged || status == FitStatus::theta_at_zero || status == FitStatus::theta_at_infinity ||
         status == FitStatus::theta_not_identifiable || status == FitStatus::p_at_boundary;
}

// A tally of replicates: integers only, so the sum over workers is exact in any order.
struct Tally {
  std::int64_t failures = 0;
  std::int64_t lr_reached = 0;
  std::int64_t gof_bb_reached = 0;
  std::int64_t gof_binomial_reached = 0;
};

// What one worker keeps from replicate to replicate.
struct Worker {
  UnitRowList rows;
  FitScratch scratch;
  Tally tally;
};

double p_value(std::int64_t reached, std::int64_t replicates) {
  return (1.0 + static_cast<double>(reached)) / (1.0 + static_cast<double>(replicates));
}

}  // namespace

UnitSizes::UnitSizes(UnitRowSpan rows) {
  for (const UnitRow& row : rows) largest = std::max(largest, row.n);
  size_counts = count_sizes(rows, largest);
}

double pooled_chi_square(UnitRowSpan rows, const UnitSizes& sizes, double p, double theta,
                         double min_expected, FitScratch& scratch) {
  const std::int32_t top = sizes.largest;
  size_scratch(scratch, top);
  std::fill(scratch.observed.begin(), scratch.observed.end(), 0);
  for (const UnitRow& row : rows) scratch.observed[at(row.x)] += static_cast<std::int32_t>(row.count);
  expected_frequencies(sizes.size_counts, p, theta, scratch.expected);
  // The fitted parameters set only the df and the p-value, which the bootstrap does not use.
  return goodness_of_fit(scratch.expected, scratch.observed, top, min_expected, 0, scratch.class_of_x).statistic;
}

FitStatistics fit_statistics(UnitRowSpan rows, const UnitSizes& sizes, double min_expected,
                             StatisticsWanted wanted, FitScratch& scratch) {
  FitStatistics s;
  const Likelihood likelihood(rows);
  const MaximumLikelihood fit = likelihood.maximise();
  s.status = fit.status;
  s.failed = !usable(fit.status);
  s.p_ml = fit.p;
  // No theta where it does not matter (every x = 0 or x = n, every n = 1): the binomial's probabilities.
  s.theta_ml = std::isnan(fit.theta) ? 0.0 : fit.theta;
  s.log_likelihood_bb = fit.log_likelihood;
  s.p_binomial = static_cast<double>(likelihood.affected()) / static_cast<double>(likelihood.observations());
  if (s.failed) return s;
  if (wanted != StatisticsWanted::beta_binomial_fit) {
    s.log_likelihood_binomial = likelihood.log_likelihood(s.p_binomial, 0.0);
    // Where the binomial is the ML fit the LR is 0 exactly, whatever the last bits of the two
    // log-likelihoods; elsewhere the beta-binomial's maximum is at least the binomial's.
    const bool binomial_is_ml = fit.status == FitStatus::theta_at_zero || fit.status == FitStatus::p_at_boundary ||
                                fit.status == FitStatus::theta_not_identifiable;
    s.lr_statistic =
        binomial_is_ml ? 0.0 : std::max(0.0, 2.0 * (s.log_likelihood_bb - s.log_likelihood_binomial));
    if (sizes.largest <= frequency_table_largest_size) {
      s.gof_binomial = pooled_chi_square(rows, sizes, s.p_binomial, 0.0, min_expected, scratch);
    }
  }
  if (wanted != StatisticsWanted::lr_and_binomial_fit && sizes.largest <= frequency_table_largest_size) {
    const double p = std::isfinite(s.p_ml) ? s.p_ml : s.p_binomial;
    s.gof_bb = pooled_chi_square(rows, sizes, p, s.theta_ml, min_expected, scratch);
  }
  return s;
}

void bootstrap_data_set(const DataSet& data, DataSetResult& result, const BootstrapOptions& options, WorkerPool& pool) {
  if (options.replicates <= 0 || data.generation || data.rows.empty()) return;
  if (!usable(result.status)) return;
  const UnitSizes sizes(data.rows);
  FitScratch observed_scratch;
  const FitStatistics observed = fit_statistics(data.rows, sizes, data.min_expected, StatisticsWanted::all, observed_scratch);
  if (observed.failed) return;
  const double p_null = observed.p_binomial;
  const double p_fit = std::isfinite(observed.p_ml) ? observed.p_ml : observed.p_binomial;
  const double theta_fit = observed.theta_ml;

  std::vector<Worker> workers(pool.size());
  pool.run(options.replicates, [&](unsigned index, std::int64_t replicate) {
    Worker& worker = workers[index];
    UnitRowList& rows = worker.rows;

    Xoshiro256StarStar null_stream =
        replicate_stream(options.seed, data.file, data.set_number, StreamPurpose::binomial_null, replicate);
    draw_rows(
        data.rows, [&](std::int32_t n) { return binomial_variate(null_stream, n, p_null); }, rows,
        worker.scratch.draws);
    const FitStatistics under_null =
        fit_statistics(rows, sizes, data.min_expected, StatisticsWanted::lr_and_binomial_fit, worker.scratch);

    Xoshiro256StarStar fit_stream =
        replicate_stream(options.seed, data.file, data.set_number, StreamPurpose::beta_binomial_fit, replicate);
    draw_rows(
        data.rows, [&](std::int32_t n) { return beta_binomial_variate(fit_stream, n, p_fit, theta_fit); }, rows,
        worker.scratch.draws);
    const FitStatistics under_fit =
        fit_statistics(rows, sizes, data.min_expected, StatisticsWanted::beta_binomial_fit, worker.scratch);

    Tally& tally = worker.tally;
    if (under_null.failed || under_fit.failed) {
      ++tally.failures;
      return;
    }
    if (under_null.lr_statistic >= observed.lr_statistic) ++tally.lr_reached;
    if (under_null.gof_binomial >= observed.gof_binomial) ++tally.gof_binomial_reached;
    if (under_fit.gof_bb >= observed.gof_bb) ++tally.gof_bb_reached;
  });

  Tally total;
  for (const Worker& worker : workers) {
    total.failures += worker.tally.failures;
    total.lr_reached += worker.tally.lr_reached;
    total.gof_bb_reached += worker.tally.gof_bb_reached;
    total.gof_binomial_reached += worker.tally.gof_binomial_reached;
  }
  const std::int64_t compared = options.replicates - total.failures;
  result.bootstrap_replicates = options.replicates;
  result.bootstrap_failures = total.failures;
  result.lr_p_value_bootstrap = p_value(total.lr_reached, compared);
  // A test with no degrees of freedom left compares the data with a model that has as many fitted
  // parameters as the pooled classes allow, so its statistic, observed or simulated, is all but
  // constant and its bootstrap p-value near 1 whatever the data: no test, as for the chi-square tail.
  // Without a frequency table there is no goodness of fit, and so no bootstrap of it.
  const auto testable = [](const GoodnessOfFit& gof, double observed_statistic) {
    return !std::isnan(observed_statistic) && (!gof.df.has_value() || *gof.df > 0);
  };
  if (testable(result.gof_bb, observed.gof_bb)) {
    result.gof_bb_p_value_bootstrap = p_value(total.gof_bb_reached, compared);
  }
  if (testable(result.gof_binomial, observed.gof_binomial)) {
    result.gof_binomial_p_value_bootstrap = p_value(total.gof_binomial_reached, compared);
  }
}

}  // namespace quillmere::fittool
