#pragma once
// The outcome codes of the maximum-likelihood fit, and the bound it keeps theta under.

#include <cstdint>

namespace quillmere {

constexpr double theta_upper_bound = 1.0e6;

// Codes of mle_error_code.
constexpr std::int32_t mle_converged = 0;
constexpr std::int32_t mle_too_few_units = 1;
constexpr std::int32_t mle_no_affected = 2;
constexpr std::int32_t mle_no_unaffected = 3;
constexpr std::int32_t mle_value_beyond_table = 4;
constexpr std::int32_t mle_negative_value = 5;
constexpr std::int32_t mle_boundary = 6;
constexpr std::int32_t mle_iteration_limit = 7;
constexpr std::int32_t mle_no_increase = 8;
constexpr std::int32_t mle_unusable_sizes = 9;  // a unit of size 0, or every unit of size 1

// True for the codes with which the data were rejected and no estimates exist.
constexpr bool data_rejected(std::int32_t code) { return (code >= 1 && code <= 5) || code == mle_unusable_sizes; }

}  // namespace quillmere
