/*
 * Measures how far the affected counts spread around n * p compared with a binomial. One pass over
 * the units gathers the sums behind all three statistics. Both tail probabilities are computed
 * before the first write, so a message from chi_square_tail would precede the heading.
 */
#include "tests/variance_tests.h"

#include <cmath>

#include "tests/tail_probability.h"

namespace quillmere {

namespace {

constexpr Layout variance_heading_line{R"(4X, "Tests of Variances:")"};
constexpr Layout homogeneity_lines{
    R"(/, 7X, " Homogeneity of variances: Chi Square=", F8.2, ", df=", I3, ", Prob.=", F7.3)"};
constexpr Layout dispersion_index_line{R"(19X, " Index of Dispersion (D) = ", F7.2)"};
constexpr Layout c_alpha_lines{R"(/, 7X, " C(alpha) test for BBD: Z=", F8.3, ", Prob.=", F7.3)"};

}  // namespace

void variance_tests(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                    std::int32_t unit_count, double p, ReportWriter& report) {
  const double q = 1.0 - p;
  double squared_deviations = 0.0;
  double homogeneity_chi_square = 0.0;
  std::int32_t size_total = 0;
  std::int32_t pair_total = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(unit_count); ++i) {
    const double n = static_cast<double>(unit_sizes[i]);
    const double d = static_cast<double>(affected_counts[i]) - n * p;
    squared_deviations += d * d;
    // Divides by the unit's binomial variance, 2.4 for n = 10 and p = 0.4, so n must not be 0.
    homogeneity_chi_square += d * d / ((q * n) * p);
    size_total += unit_sizes[i];
    // Counts ordered pairs within the unit: a size of 10 adds 90, a size of 1 adds nothing.
    pair_total += static_cast<std::int32_t>((n - 1.0) * n);
  }
  const double scaled_deviations = squared_deviations / ((1.0 - p) * p);

  const std::int32_t degrees_of_freedom = unit_count - 1;
  const double homogeneity_probability = chi_square_tail(homogeneity_chi_square, degrees_of_freedom, report);

  // The C(alpha) statistic for the binomial against the beta-binomial (Tarone's Z).
  const double denominator = std::pow(2.0 * static_cast<double>(pair_total), 0.5);
  // Four units of 10 at p = 0.4 with squared deviations of 46 give (191.67 - 40) / sqrt(720) =
  // 5.652.
  const double c_alpha_z = (scaled_deviations - static_cast<double>(size_total)) / denominator;
  const double c_alpha_z_squared = c_alpha_z * c_alpha_z;
  // One-sided: half the two-sided tail for Z >= 0, and 1 for an under-dispersed Z < 0.
  double c_alpha_probability = 2.0;
  // A squared standard normal is chi-square with one degree of freedom, so this tail is two-sided;
  // Z = 0 gives 1.0, halved below to 0.5.
  if (c_alpha_z >= 0.0) c_alpha_probability = chi_square_tail(c_alpha_z_squared, 1, report);
  c_alpha_probability = c_alpha_probability / 2.0;

  const double dispersion_index = homogeneity_chi_square / static_cast<double>(degrees_of_freedom);

  report.write<variance_heading_line>();
  report.write<homogeneity_lines>(homogeneity_chi_square, degrees_of_freedom, homogeneity_probability);
  report.write<dispersion_index_line>(dispersion_index);
  report.write<c_alpha_lines>(c_alpha_z, c_alpha_probability);
}

}  // namespace quillmere
