#pragma once
// Maximum-likelihood fit of the beta-binomial distribution by a safeguarded Newton-Raphson iteration.

#include <cstdint>
#include <span>

#include "estimate/mle_codes.h"

namespace quillmere {

// The outcome of one fit. When the data are rejected only mle_error_code changes.
struct BbdEstimates {
  double p = 0.0;
  double theta = 0.0;
  double se_p = 0.0;
  double se_theta = 0.0;
  double bbd_log_likelihood = 0.0;
  std::int32_t mle_error_code = 0;
  double moment_p = 0.0;
  double moment_theta = 0.0;
};

// A fit with how it ended: the estimates, the iterations performed (at most the limit + 1) and whether
// it stopped at the boundary of the parameter space (code 6, after the boundary line in the report).
// For rejected data (data_rejected) only estimates.mle_error_code is set, and iterations is 0.
struct BbdFit {
  BbdEstimates estimates;
  std::int32_t iterations = 0;
  bool at_boundary = false;
};

// Fits p and theta to the first unit_count units, starting from the moment estimates, with at most
// iteration_limit + 1 iterations. unit_sizes_real, unit_proportions (unit_count entries) and
// work_table (3 * class_capacity entries) are scratch. Standard errors are -1.0 unless the code is 0;
// bbd_log_likelihood is minus infinity when a boundary exit leaves p at exactly 0 or 1. Writes nothing.
BbdFit compute_beta_binomial_fit(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                                 std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                                 std::span<double> unit_proportions, std::span<std::int32_t> work_table,
                                 std::int32_t class_capacity, std::int32_t iteration_limit,
                                 double convergence_threshold);

}  // namespace quillmere
