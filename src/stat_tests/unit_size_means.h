#pragma once
// Arithmetic, geometric and harmonic means of the unit sizes, for data sets whose unit sizes vary.

#include <cstdint>
#include <span>

namespace quillmere {

// The three means in single precision; defined is false (and the means 0) when a size is 0 or
// negative or when there are no units.
struct UnitSizeMeans {
  bool defined = false;
  float arithmetic = 0.0f;
  float geometric = 0.0f;
  float harmonic = 0.0f;
};

// The means of the first unit_count sizes. Writes nothing.
UnitSizeMeans compute_unit_size_means(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count);

}  // namespace quillmere
