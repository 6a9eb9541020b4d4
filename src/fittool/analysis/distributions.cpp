#include "fittool/analysis/distributions.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace quillmere::fittool {

namespace {

// ln P(x) = ln C(n, x) + sum_{j<x} ln(p + j theta) + sum_{j<n-x} ln(1 - p + j theta) - sum_{j<n} ln(1 + j theta).
// The binomial coefficient is carried along by ln C(n, x + 1) = ln C(n, x) + ln((n - x) / (x + 1)).
void pmf_from_log_terms(std::int32_t n, double p, double theta, std::span<double> pmf,
                        std::vector<double>& unaffected) {
  const auto size = static_cast<std::size_t>(n);
  // pmf holds the sums of ln(p + j theta) until each is made its probability, in the order of x
  if (unaffected.size() < size + 1) unaffected.resize(size + 1);
  double all = 0.0;
  pmf[0] = 0.0;
  unaffected[0] = 0.0;
  if (theta == 0.0) {
    // every term the same: ln(p + 0) and ln(1 - p + 0) once each, and ln(1 + 0) = 0
    const double log_p = std::log(p);
    const double log_q = std::log(1.0 - p);
    for (std::size_t j = 0; j < size; ++j) {
      pmf[j + 1] = pmf[j] + log_p;
      unaffected[j + 1] = unaffected[j] + log_q;
    }
  } else {
    for (std::size_t j = 0; j < size; ++j) {
      const double t = static_cast<double>(j) * theta;
      pmf[j + 1] = pmf[j] + std::log(p + t);
      unaffected[j + 1] = unaffected[j] + std::log((1.0 - p) + t);
      all += std::log1p(t);
    }
  }
  double log_choose = 0.0;
  for (std::size_t x = 0; x <= size; ++x) {
    pmf[x] = std::exp(log_choose + pmf[x] + unaffected[size - x] - all);
    if (x < size) log_choose += std::log(static_cast<double>(size - x) / static_cast<double>(x + 1));
  }
}

// The limits at p = 0 and p = 1: every unit at x = 0, or at x = n.
bool boundary_pmf(std::int32_t n, double p, std::span<double> pmf) {
  if (p > 0.0 && p < 1.0) return false;
  for (std::int32_t x = 0; x <= n; ++x) pmf[static_cast<std::size_t>(x)] = 0.0;
  pmf[p <= 0.0 ? 0 : static_cast<std::size_t>(n)] = 1.0;
  return true;
}

}  // namespace

void beta_binomial_pmf(std::int32_t n, double p, double theta, std::span<double> pmf) {
  std::vector<double> scratch;
  beta_binomial_pmf(n, p, theta, pmf, scratch);
}

void beta_binomial_pmf(std::int32_t n, double p, double theta, std::span<double> pmf, std::vector<double>& scratch) {
  if (boundary_pmf(n, p, pmf)) return;
  pmf_from_log_terms(n, p, theta, pmf, scratch);
}

void binomial_pmf(std::int32_t n, double p, std::span<double> pmf) {
  if (boundary_pmf(n, p, pmf)) return;
  std::vector<double> scratch;
  pmf_from_log_terms(n, p, 0.0, pmf, scratch);
}

}  // namespace quillmere::fittool
