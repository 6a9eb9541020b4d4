#pragma once
// Pearson chi-square goodness of fit with pooling of small classes.

#include <cstdint>
#include <span>

#include "stat_tests/tail_probability.h"

namespace quillmere {

// Where the classes of one test are pooled (pool_classes): at least unit_size + 1 entries each.
struct PoolingStorage {
  std::span<double> expected;
  std::span<std::int32_t> observed;
  std::span<std::uint8_t> counted;
};

// One test: the statistic (a single-precision total), its degrees of freedom (counted classes less
// df_reduction), the classes pooled away and the probability.
struct ChiSquareFit {
  float statistic = 0.0f;
  std::int32_t degrees_of_freedom = 0;
  std::int32_t pooled_classes = 0;
  ChiSquareTail probability;
};

// Tests observed[0..unit_size] against expected[0..unit_size], pooling classes whose expected
// frequency is below min_expected (>= 1.0) in the caller's pooling storage. unit_size >= 0; the
// inputs are not changed. Writes nothing.
ChiSquareFit compute_chi_square_fit(std::span<const double> expected, std::span<const std::int32_t> observed,
                                    std::int32_t unit_size, std::int32_t df_reduction, float min_expected,
                                    const PoolingStorage& pooling);

}  // namespace quillmere
