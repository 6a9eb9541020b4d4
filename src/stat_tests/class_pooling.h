#pragma once
// Pooling of small classes before a chi-square goodness-of-fit test.

#include <cstdint>
#include <span>

namespace quillmere {

// Pools classes 0..top of an observed table (observed[x] units with x affected) against their expected
// frequencies, so that every class left standing has an expected frequency of at least minimum.
// Classes are visited from the top down: a class below the minimum gives its expected frequency and
// observed count to the class below it. Class 0 is decided last: when it is below the minimum it joins
// the nearest counted class above it, or is dropped when no class is counted. On return counted[x] is
// 1 for a class that stands in the statistic, with its pooled values in pooled_expected[x] and
// pooled_observed[x], and 0 (with both pooled values 0) for one that gave its values away. The three
// outputs are the caller's storage of at least top + 1 entries; the inputs are not changed.
void pool_classes(std::span<const double> expected, std::span<const std::int32_t> observed, std::int32_t top,
                  double minimum, std::span<double> pooled_expected, std::span<std::int32_t> pooled_observed,
                  std::span<std::uint8_t> counted);

}  // namespace quillmere
