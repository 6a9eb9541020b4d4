#pragma once
// Likelihood-ratio tests across the data sets of a run (treatments, fields, years): a common p with a
// theta of each data set's own, a common theta with p's of their own, one beta-binomial for all, and
// the pairwise tests of a common p with a Holm adjustment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fittool/model/comparison_rows.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"
#include "fittool/resample/bootstrap.h"
#include "fittool/resample/worker_pool.h"

namespace quillmere::fittool {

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
