#pragma once
// The computing routines that write their own report lines: each computes through its core (which
// writes nothing and may be called by any program) and then writes what it found.

#include <cstdint>
#include <span>

#include "data/observations.h"
#include "estimate/fit.h"
#include "io/output.h"

namespace quillmere {

// The chi-square upper tail (chi_square_tail_probability); for zero or negative degrees of freedom it
// writes its message lines and gives 0.0.
double chi_square_tail(double statistic, std::int32_t degrees_of_freedom, ReportWriter& report);

// Writes the tests of variances (compute_variance_tests) for the first unit_count units at p.
void variance_tests(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                    std::int32_t unit_count, double p, ReportWriter& report);

// Tests the observed table against expected[0..unit_size] (compute_chi_square_fit) and writes the
// statistic, degrees of freedom, pooled classes and probability. unit_size is 1..199.
void chi_square_fit(std::span<const double> expected, const FrequencyTable& table, std::int32_t unit_size,
                    std::int32_t df_reduction, float min_expected, ReportWriter& report);

// Writes the three means of the first unit_count sizes (compute_unit_size_means); nothing when they
// are not defined.
void unit_size_means(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, ReportWriter& report);

// The fit of compute_beta_binomial_fit with its lines: the moment estimates, the tests of variances
// at the moment p and, when the fit ends at the boundary, the boundary line. max_iterations is the
// iteration limit on entry and the number of iterations performed on return. For rejected data only
// mle_error_code and max_iterations (0) change, and no line is written; otherwise every field of
// estimates is set.
void fit_beta_binomial(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                       std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                       std::span<double> unit_proportions, std::span<std::int32_t> work_table,
                       std::int32_t class_capacity, std::int32_t& max_iterations, double convergence_threshold,
                       BbdEstimates& estimates, ReportWriter& report);

}  // namespace quillmere
