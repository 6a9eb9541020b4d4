/*
 * Makes one pass over the units, comparing each affected count with n times p, and derives the
 * three test results from the accumulated sums. The homogeneity chi-square divides each squared
 * deviation by that unit's binomial variance, while the C(alpha) statistic divides the plain sum
 * by p(1 - p) once after the loop. Both take their probabilities from chi_square_tail_probability.
 */
#include "stat_tests/variance_tests.h"

#include <cmath>

namespace quillmere {

VarianceTests compute_variance_tests(std::span<const std::int32_t> affected_counts,
                                     std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, double p) {
  const double q = 1.0 - p;
  double squared_deviations = 0.0;
  double homogeneity_chi_square = 0.0;
  std::int32_t size_total = 0;
  std::int32_t pair_total = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(unit_count); ++i) {
    const double n = static_cast<double>(unit_sizes[i]);
    const double d = static_cast<double>(affected_counts[i]) - n * p;
    squared_deviations += d * d;
    homogeneity_chi_square += d * d / ((q * n) * p);
    size_total += unit_sizes[i];
    // Ordered pairs within a unit, 90 for n = 10. A unit of size 1 adds none, so sizes that are
    // all 1 would make the C(alpha) denominator 0.
    pair_total += static_cast<std::int32_t>((n - 1.0) * n);
  }
  const double scaled_deviations = squared_deviations / ((1.0 - p) * p);

  VarianceTests tests;
  tests.homogeneity_chi_square = homogeneity_chi_square;
  tests.degrees_of_freedom = unit_count - 1;
  tests.homogeneity_probability = chi_square_tail_probability(homogeneity_chi_square, tests.degrees_of_freedom);

  // The C(alpha) statistic for the binomial against the beta-binomial (Tarone's Z).
  const double denominator = std::pow(2.0 * static_cast<double>(pair_total), 0.5);
  tests.c_alpha_z = (scaled_deviations - static_cast<double>(size_total)) / denominator;
  const double c_alpha_z_squared = tests.c_alpha_z * tests.c_alpha_z;
  // One-sided: half the two-sided tail for Z >= 0, and 1 for an under-dispersed Z < 0.
  double c_alpha_probability = 2.0;
  if (tests.c_alpha_z >= 0.0) c_alpha_probability = chi_square_tail_probability(c_alpha_z_squared, 1).probability;
  tests.c_alpha_probability = c_alpha_probability / 2.0;

  tests.dispersion_index = homogeneity_chi_square / static_cast<double>(tests.degrees_of_freedom);
  return tests;
}

}  // namespace quillmere
