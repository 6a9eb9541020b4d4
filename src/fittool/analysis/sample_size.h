#pragma once
// The number of sampling units a survey needs for a chosen precision of its estimate of p, from the
// binary power law fitted across the run's data sets and from the beta-binomial with a pooled theta.
// Computes only; writers and figures take the result.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fittool/analysis/power_law.h"
#include "fittool/model/across_data_sets.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// Units of size n for a coefficient of variation cv of the estimated p, where the variance of a unit's
// proportion follows the power law, A (p (1 - p) / n)^b: A (p (1 - p) / n)^b / (cv p)^2. a is A itself.
double units_power_law(double a, double b, double p, double n, double cv);

// The same where units follow the beta-binomial with theta (rho = theta / (1 + theta)):
// (1 - p) (1 + rho (n - 1)) / (n p cv^2). theta of Inf makes rho 1.
double units_beta_binomial(double theta, double p, double n, double cv);

// A row for every unit size, p and cv, from the law and theta_pooled (the ML estimate of a theta
// common to the data sets, see common_theta).
SampleSizes sample_sizes(const PowerLawFit& law, double theta_pooled, std::int64_t theta_data_sets,
                         std::span<const std::int64_t> unit_sizes, std::span<const double> p_grid,
                         std::span<const double> cvs);

}  // namespace quillmere::fittool
