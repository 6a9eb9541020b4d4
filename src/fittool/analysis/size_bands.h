#pragma once
// What the fitted models say of x/n at each unit size a data set has: the central range that holds
// a share of units of that size under the beta-binomial and under the binomial, for the figure of
// x/n against n and anything else that compares units of different sizes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

// At one observed size n: the units of that size, and the smallest and largest x of the central
// range, x_low the smallest x with P(X <= x) >= tail and x_high the smallest with
// P(X <= x) >= 1 - tail, under each model.
struct SizeBand {
  std::int32_t n = 0;
  std::int64_t units = 0;
  std::int32_t bb_low = 0;
  std::int32_t bb_high = 0;
  std::int32_t binomial_low = 0;
  std::int32_t binomial_high = 0;
};

// The bands at the distinct sizes of data, in increasing n: all of them up to max_sizes, beyond it
// max_sizes of them spread evenly over the sorted sizes (the smallest and the largest among them),
// each with the units of its own size. p and theta are the beta-binomial's, p_binomial the
// binomial's; a model whose parameters are not finite gets 0 and n.
std::vector<SizeBand> size_bands(const DataSet& data, double p, double theta, double p_binomial, double tail,
                                 std::size_t max_sizes);

}  // namespace quillmere::fittool
