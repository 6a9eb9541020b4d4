#pragma once
// Single-precision log-gamma, log-factorial and log binomial coefficient for the binomial table.

#include <array>
#include <cstdint>

namespace quillmere {

// ln k! for k = 0..99 once computed; a negative entry has not been computed yet. Lives for the run.
extern std::array<float, 100> log_factorial_cache;

// ln Gamma(z) by the six-term Lanczos series, z >= 1; the series is not exact at its lower end.
float log_gamma(float z);
// ln k! = ln Gamma(k + 1), cached for k <= 99 (ln 0! and ln 1! are tiny negatives and so never
// stay cached); plus infinity for a negative k, which has no factorial.
float log_factorial(std::int32_t k);
// ln C(n, k) = (ln n! - ln k!) - ln (n - k)!, 0 <= k <= n, rounded once to single precision;
// minus infinity for n >= 0 and a k outside 0..n.
float log_binomial_coefficient(std::int32_t n, std::int32_t k);

}  // namespace quillmere
