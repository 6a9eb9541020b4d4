/*
 * Pools small classes into the caller's storage, sums the chi-square statistic over the classes
 * marked there as counted, and derives the degrees of freedom and the tail probability from that
 * sum and count.
 */
#include "stat_tests/chi_square_fit.h"

#include <cstddef>

#include "stat_tests/class_pooling.h"

namespace quillmere {

ChiSquareFit compute_chi_square_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                                    std::int32_t unit_size, std::int32_t df_reduction, float min_expected,
                                    const PoolingStorage& pooling) {
  pool_classes(expected, observed, unit_size, static_cast<double>(min_expected), pooling.expected, pooling.observed,
               pooling.counted);

  float statistic = 0.0f;
  std::int32_t counted = 0;
  // The order is part of the result: each addition rounds to float, so summing upwards could
  // change the last digits.
  for (std::int32_t x = unit_size; x >= 0; --x) {
    const auto at = static_cast<std::size_t>(x);
    if (pooling.counted[at] == 0) continue;
    const double difference = static_cast<double>(pooling.observed[at]) - pooling.expected[at];
    const double contribution = difference * difference / pooling.expected[at];
    // The statistic is a single-precision total, rounded after every class.
    statistic = static_cast<float>(static_cast<double>(statistic) + contribution);
    ++counted;
  }

  ChiSquareFit fit;
  fit.statistic = statistic;
  // With unit_size 4, 3 counted classes and df_reduction 1 this is 2, with 2 classes pooled away.
  // Few counted classes can make it zero or negative.
  fit.degrees_of_freedom = counted - df_reduction;
  fit.pooled_classes = (unit_size + 1) - counted;
  fit.probability = chi_square_tail_probability(static_cast<double>(statistic), fit.degrees_of_freedom);
  return fit;
}

}  // namespace quillmere
