#pragma once
// Arithmetic, geometric and harmonic means of the unit sizes, for data sets whose unit sizes vary.

#include <cstdint>
#include <span>

#include "io/output.h"

namespace quillmere {

// Writes the three means of the first unit_count sizes; writes nothing when a size is 0 or negative
// or when there are no units.
void unit_size_means(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, ReportWriter& report);

}  // namespace quillmere
