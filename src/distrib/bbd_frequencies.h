#pragma once
// Expected frequencies under the beta-binomial distribution.

#include <cstdint>
#include <span>

namespace quillmere {

// Fills expected_bbd[0..unit_size] with unit_count * P(x) for the beta-binomial distribution with
// mean proportion p and dispersion theta, units of common size unit_size (0..199). Entries above
// unit_size are left as they were; a negative unit_size writes nothing.
void bbd_expected_frequencies(double p, double theta, std::int32_t unit_size, std::int32_t unit_count,
                              std::span<double> expected_bbd);

}  // namespace quillmere
