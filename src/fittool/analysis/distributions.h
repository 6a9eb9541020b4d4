#pragma once
// Probabilities of the beta-binomial and binomial distributions in double precision, for any unit size.

#include <cstdint>
#include <span>
#include <vector>

namespace quillmere::fittool {

// pmf[x] = P(X = x), x = 0..n, for the beta-binomial with mean proportion p (0 <= p <= 1) and
// dispersion theta >= 0 (theta = 0 is the binomial); pmf holds at least n + 1 entries.
void beta_binomial_pmf(std::int32_t n, double p, double theta, std::span<double> pmf);
// The same with the room its work takes given: scratch grows to n + 1 entries where it is smaller, so
// that calls for one size after another allocate once.
void beta_binomial_pmf(std::int32_t n, double p, double theta, std::span<double> pmf, std::vector<double>& scratch);

// pmf[x] = P(X = x), x = 0..n, for the binomial with probability p (0 <= p <= 1).
void binomial_pmf(std::int32_t n, double p, std::span<double> pmf);

}  // namespace quillmere::fittool
