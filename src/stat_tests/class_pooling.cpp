#include "stat_tests/class_pooling.h"

#include <cstddef>

namespace quillmere {

void pool_classes(std::span<const double> expected, std::span<const std::int32_t> observed, std::int32_t top,
                  double minimum, std::span<double> pooled_expected, std::span<std::int32_t> pooled_observed,
                  std::span<std::uint8_t> counted) {
  for (std::int32_t x = 0; x <= top; ++x) {
    const auto at = static_cast<std::size_t>(x);
    pooled_expected[at] = expected[at];
    pooled_observed[at] = observed[at];
    counted[at] = 0;
  }
  // From the top down, so that a run of small classes in the upper tail is carried by the first class
  // below it that is large enough.
  for (std::int32_t x = top; x >= 1; --x) {
    const auto at = static_cast<std::size_t>(x);
    if (pooled_expected[at] < minimum) {
      pooled_expected[at - 1] += pooled_expected[at];
      pooled_observed[at - 1] += pooled_observed[at];
      pooled_expected[at] = 0.0;
      pooled_observed[at] = 0;
    } else {
      counted[at] = 1;
    }
  }
  if (pooled_expected[0] >= minimum) {
    counted[0] = 1;
    return;
  }
  for (std::int32_t x = 1; x <= top; ++x) {
    const auto at = static_cast<std::size_t>(x);
    if (counted[at] != 0) {
      pooled_expected[at] += pooled_expected[0];
      pooled_observed[at] += pooled_observed[0];
      break;
    }
  }
  pooled_expected[0] = 0.0;
  pooled_observed[0] = 0;
}

}  // namespace quillmere
