#pragma once
// Likelihood-ratio tests across the data sets of a run (treatments, fields, years): a common p with a
// theta of each data set's own, a common theta with p's of their own, one beta-binomial for all, and
// the pairwise tests of a common p with a Holm adjustment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fittool/resample/bootstrap.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"
#include "fittool/resample/worker_pool.h"

namespace quillmere::fittool {

// One row of the comparisons table. Overall rows compare all the data sets taken; pairwise rows one
// pair, named in the _a and _b fields (empty and absent in overall rows).
struct ComparisonRow {
  std::string kind;        // "overall" or "pairwise"
  std::string hypothesis;  // "common_p", "common_theta" or "common_model"
  std::int64_t data_sets = 0;
  std::string file_a;
  std::optional<std::int64_t> set_a;
  std::string title_a;
  std::string file_b;
  std::optional<std::int64_t> set_b;
  std::string title_b;
  double p_common = not_available;      // ML estimates under the hypothesis, where it shares them
  double theta_common = not_available;
  double lr_statistic = not_available;  // 2 (sum of the separate maxima - the maximum under the hypothesis)
  std::optional<std::int64_t> df;
  double p_value = not_available;       // P(chi-square with df >= lr_statistic)
  double p_value_holm = not_available;  // pairwise rows: Holm's step-down adjustment over all pairs
  // With a bootstrap (overall rows only).
  std::optional<std::int64_t> bootstrap_replicates;
  std::optional<std::int64_t> bootstrap_failures;
  double p_value_bootstrap = not_available;
};

struct Comparison {
  std::vector<ComparisonRow> rows;
  // One sentence for each data set left out, and why ("FILE, set N (TITLE): status ...").
  std::vector<std::string> left_out;
};

// Compares the data sets whose own fit converged or ended with theta at 0 (results[k] is the analysis
// of sets[k]); with fewer than two such sets there are no rows. With options.replicates > 0 each
// overall test also gets a parametric bootstrap p-value from data simulated at the fit under its
// hypothesis, with the sizes of every data set kept, counted and formed as for a single data set.
Comparison compare_data_sets(std::span<const DataSet> sets, std::span<const DataSetResult> results,
                             const BootstrapOptions& options, WorkerPool& pool);

// The ML estimate of one theta shared by the data sets that compare_data_sets takes, each with its own
// p (the fit of the common_theta hypothesis), and how many data sets it rests on; not_available with
// none. With one data set it is that data set's own theta.
struct CommonTheta {
  double theta = not_available;
  std::int64_t data_sets = 0;
};
CommonTheta common_theta(std::span<const DataSet> sets, std::span<const DataSetResult> results);

// Holm's step-down adjustment of p-values, in their given order: the i-th smallest of m becomes the
// largest of min(1, (m - j + 1) p_(j)) over j <= i.
std::vector<double> holm_adjust(std::span<const double> p_values);

}  // namespace quillmere::fittool
