#pragma once
// Parametric bootstrap p-values of one data set's likelihood-ratio test and of both goodness-of-fit
// tests, over a pool of threads, with every replicate drawn from a stream of its own so that the
// p-values depend on the seed and the data set alone.

#include <cstdint>
#include <span>
#include <vector>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"
#include "fittool/resample/worker_pool.h"

namespace quillmere::fittool {

struct BootstrapOptions {
  std::int64_t replicates = 0;  // B; 0 runs no bootstrap
  std::uint64_t seed = 0;
};

// The statistics that the bootstrap compares, computed by one routine for the data and for every
// replicate, so that an observed value and a simulated one never differ by the way they were computed.
struct FitStatistics {
  bool failed = false;  // the beta-binomial refit did not converge
  FitStatus status = FitStatus::not_converged;
  double p_ml = not_available;
  double theta_ml = not_available;
  double p_binomial = not_available;  // sum x / sum n
  double log_likelihood_bb = not_available;
  double log_likelihood_binomial = not_available;
  double lr_statistic = not_available;  // 2 (l_BB - l_bin), 0 when theta is at 0
  double gof_bb = not_available;        // pooled chi-square statistics, classes pooled as the analysis pools them
  double gof_binomial = not_available;
};

// The unit sizes of a data set as the simulations reuse them: every replicate has the same sizes.
struct UnitSizes {
  explicit UnitSizes(UnitRowSpan rows);
  std::int32_t largest = 0;
  std::vector<std::int64_t> size_counts;  // size_counts[s] units of size s, s = 0..largest
};

// Working storage of one thread, sized by the data set (never by the number of replicates).
struct FitScratch {
  std::vector<std::int64_t> draws;  // one row's draws while they are merged
  std::vector<std::int32_t> observed;
  std::vector<double> expected;
  std::vector<std::int32_t> class_of_x;
};

// Which statistics fit_statistics computes: the LR test and the binomial's fit need the binomial
// refit, the beta-binomial's fit its pooled test; the beta-binomial is refitted in either case.
enum class StatisticsWanted : std::uint8_t { lr_and_binomial_fit, beta_binomial_fit, all };

// Fits both models to the units of the rows (whose sizes are those of sizes) and computes the
// statistics asked for.
FitStatistics fit_statistics(UnitRowSpan rows, const UnitSizes& sizes, double min_expected,
                             StatisticsWanted wanted, FitScratch& scratch);

// The pooled chi-square statistic of the units' observed frequencies against the model at (p, theta)
// (theta = 0 for the binomial, +infinity the all-or-nothing limit): the analysis's own expected
// frequencies and goodness-of-fit test, so that a data set's statistic is the results table's.
double pooled_chi_square(UnitRowSpan rows, const UnitSizes& sizes, double p, double theta,
                         double min_expected, FitScratch& scratch);

// Fills result's bootstrap fields from options.replicates replicates of the data set: the LR test and
// the binomial's goodness of fit from data simulated at the binomial fit (p = sum x / sum n, the LR
// test's null; both use the same replicates), the beta-binomial's goodness of fit from data simulated
// at its ML fit; each replicate keeps the unit sizes. p = (1 + #{simulated >= observed}) / (B' + 1)
// where B' = B less the failures: replicates in which either refit of the beta-binomial did not
// converge are left out of all three p-values and counted in bootstrap_failures. A data set whose own
// fit gave no LR statistic (rejected, not converged, generation mode) gets no bootstrap.
void bootstrap_data_set(const DataSet& data, DataSetResult& result, const BootstrapOptions& options, WorkerPool& pool);

}  // namespace quillmere::fittool
