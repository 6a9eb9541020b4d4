#include "fittool/analysis/dispersion_tests.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fittool/analysis/probabilities.h"

namespace quillmere::fittool {

DispersionTests dispersion_tests(UnitRowSpan rows, double p) {
  DispersionTests tests;
  std::int64_t units = 0;
  for (const UnitRow& row : rows) units += row.count;
  if (units < 2 || !(p > 0.0 && p < 1.0)) return tests;
  const double q = 1.0 - p;
  // Double accumulators: sums of n_i and n_i (n_i - 1) over a million units of ten thousand are beyond
  // 32-bit integers.
  double homogeneity = 0.0;
  double squared_deviations = 0.0;
  double size_total = 0.0;
  double pair_total = 0.0;
  for (const UnitRow& row : rows) {
    const double c = static_cast<double>(row.count);
    const double size = static_cast<double>(row.n);
    const double d = static_cast<double>(row.x) - size * p;
    squared_deviations += c * (d * d);
    homogeneity += c * (d * d / size);
    size_total += c * size;
    pair_total += c * (size * (size - 1.0));
  }
  homogeneity /= p * q;
  const std::int64_t df = units - 1;
  tests.homogeneity_chisq = homogeneity;
  tests.homogeneity_df = df;
  tests.dispersion_index = homogeneity / static_cast<double>(df);
  // With every n_i = 1 the statistic is sum (x_i - p)^2 / (p q) = N whatever the data: no test.
  if (pair_total == 0.0) return tests;
  tests.homogeneity_p_value = chi_square_upper_tail(homogeneity, static_cast<double>(df));
  tests.calpha_z = (squared_deviations / (p * q) - size_total) / std::sqrt(2.0 * pair_total);
  tests.calpha_p_value = normal_upper_tail(tests.calpha_z);
  return tests;
}

}  // namespace quillmere::fittool
