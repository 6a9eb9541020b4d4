#include "stat_tests/unit_size_means.h"

#include <cmath>
#include <cstddef>

namespace quillmere {

UnitSizeMeans compute_unit_size_means(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count) {
  // Without units every mean would divide by zero.
  if (unit_count <= 0) return {};

  // Sums and means are single-precision values, each rounded after every operation.
  float size_sum = 0.0f;
  float reciprocal_sum = 0.0f;
  float logarithm_sum = 0.0f;
  const auto count = static_cast<float>(unit_count);
  for (std::int32_t i = 0; i < unit_count; ++i) {
    const std::int32_t size = unit_sizes[static_cast<std::size_t>(i)];
    // A unit without observations has no logarithm or reciprocal: the means are not reported.
    if (size <= 0) return {};
    const auto v = static_cast<float>(size);
    const float r = 1.0f / v;
    const auto l = static_cast<float>(std::log10(static_cast<double>(v)));
    size_sum += v;
    reciprocal_sum += r;
    logarithm_sum += l;
  }
  UnitSizeMeans means;
  means.defined = true;
  means.arithmetic = size_sum / count;
  means.harmonic = count / reciprocal_sum;
  const float mean_logarithm = logarithm_sum / count;
  means.geometric = static_cast<float>(std::pow(10.0, static_cast<double>(mean_logarithm)));
  return means;
}

}  // namespace quillmere
