#pragma once
// Maximum-likelihood fit of the beta-binomial distribution by a safeguarded Newton-Raphson iteration.

#include <cstdint>
#include <span>

#include "estimate/mle_codes.h"
#include "io/output.h"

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

// Fits p and theta to the first unit_count units. max_iterations is the iteration limit on entry and
// the number of iterations performed on return (at most limit + 1). Writes the moment-estimates line,
// the tests of variances and, at the boundary, the boundary line. unit_sizes_real, unit_proportions
// (unit_count entries) and work_table (3 * class_capacity entries) are scratch. For rejected data
// (data_rejected) only mle_error_code and max_iterations (0) are written, and no line; otherwise every
// field, with standard errors of -1.0 unless the code is 0. bbd_log_likelihood is minus infinity when
// a boundary exit leaves p at exactly 0 or 1.
void fit_beta_binomial(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                       std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                       std::span<double> unit_proportions, std::span<std::int32_t> work_table,
                       std::int32_t class_capacity, std::int32_t& max_iterations, double convergence_threshold,
                       BbdEstimates& estimates, ReportWriter& report);

}  // namespace quillmere
