#include "distrib/bbd_frequencies.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "data/observations.h"

namespace quillmere {

namespace {

// e as a single-precision constant, widened: the table is raised to this base with a real power,
// which makes every frequency a little larger than N * P(x).
constexpr double single_precision_e = 2.7182817459106445;

// With p exactly 0 (or 1) every unit has none (or all) of its observations affected.
void write_certain_class(std::int32_t certain_x, std::int32_t unit_size, std::int32_t unit_count,
                         std::span<double> expected_bbd) {
  for (std::int32_t x = 0; x <= unit_size; ++x) {
    expected_bbd[static_cast<std::size_t>(x)] = x == certain_x ? static_cast<double>(unit_count) : 0.0;
  }
}

// The limit of the table as theta goes to 0, the binomial frequencies, in the table's own arithmetic:
// ln P(x) = ln C(n, x) + x ln p + (n - x) ln(1 - p), raised to the same base. Above the theta where
// the rising products become powers (alpha and beta beyond 2^53) the table computes the same sums.
void write_binomial_limit(double p, std::int32_t n, std::int32_t unit_count, std::span<double> expected_bbd,
                          const BbdScratch& scratch) {
  const std::span<double> ln_factorial = scratch.ln_factorial;
  ln_factorial[0] = 0.0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const auto at = static_cast<std::size_t>(k);
    ln_factorial[at] = ln_factorial[at - 1] + std::log(static_cast<double>(k));
  }
  const double ln_p = std::log(p);
  const double ln_q = std::log(1.0 - p);
  const double ln_n_factorial = ln_factorial[static_cast<std::size_t>(n)];
  for (std::int32_t x = 0; x <= n; ++x) {
    const double ln_coefficient = ln_n_factorial - (ln_factorial[static_cast<std::size_t>(x)] +
                                                    ln_factorial[static_cast<std::size_t>(n - x)]);
    const double ln_probability = (ln_coefficient + x * ln_p) + (n - x) * ln_q;
    expected_bbd[static_cast<std::size_t>(x)] =
        std::pow(single_precision_e, ln_probability) * static_cast<double>(unit_count);
  }
}

}  // namespace

void bbd_expected_frequencies(double p, double theta, std::int32_t unit_size, std::int32_t unit_count,
                              std::span<double> expected_bbd) {
  std::array<double, class_capacity_of_tables> ln_k{};
  std::array<double, class_capacity_of_tables> ln_beta_plus_j{};
  std::array<double, class_capacity_of_tables> ln_factorial{};
  bbd_expected_frequencies(p, theta, unit_size, unit_count, expected_bbd, {ln_k, ln_beta_plus_j, ln_factorial});
}

void bbd_expected_frequencies(double p, double theta, std::int32_t unit_size, std::int32_t unit_count,
                              std::span<double> expected_bbd, const BbdScratch& scratch) {
  if (unit_size < 0) return;
  if (p == 0.0) {
    write_certain_class(0, unit_size, unit_count, expected_bbd);
    return;
  }
  if (p == 1.0) {
    write_certain_class(unit_size, unit_size, unit_count, expected_bbd);
    return;
  }

  const std::int32_t n = unit_size;
  const double alpha = p / theta;
  const double beta = (1.0 - p) / theta;
  const double alpha_plus_beta = beta + alpha;
  // A theta so small that 1 / theta is beyond the double range leaves the logarithms infinite and
  // their differences undefined; the distribution is then the binomial to every printed digit.
  if (!(alpha_plus_beta <= std::numeric_limits<double>::max())) {
    write_binomial_limit(p, n, unit_count, expected_bbd, scratch);
    return;
  }

  // Every rising product and factorial is a sum of logarithms of its factors, with no gamma function
  // and no recursion between classes, so each class stands on its own. The logarithms of the factors
  // are taken once; every sum adds them in its own order.
  const std::span<double> ln_k = scratch.ln_k;
  const std::span<double> ln_beta_plus_j = scratch.ln_beta_plus_j;
  const std::span<double> ln_factorial = scratch.ln_factorial;
  for (std::int32_t k = 1; k <= n; ++k) ln_k[static_cast<std::size_t>(k)] = std::log(static_cast<double>(k));
  for (std::int32_t j = 0; j < n; ++j) ln_beta_plus_j[static_cast<std::size_t>(j)] = std::log(beta + j);

  ln_factorial[0] = 0.0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const auto at = static_cast<std::size_t>(k);
    ln_factorial[at] = ln_factorial[at - 1] + ln_k[at];
  }
  const double ln_n_factorial = ln_factorial[static_cast<std::size_t>(n)];

  double ln_denominator = 0.0;
  for (std::int32_t j = 0; j < n; ++j) ln_denominator = ln_denominator + std::log(alpha_plus_beta + j);

  double ln_alpha_rising = 0.0;
  for (std::int32_t x = 0; x <= n; ++x) {
    if (x > 0) ln_alpha_rising = ln_alpha_rising + std::log(alpha + (x - 1));

    // The complement's factorial and the second rising product are summed from their largest
    // factor down, afresh for every class.
    double ln_complement_factorial = 0.0;
    for (std::int32_t k = n - x; k >= 1; --k) {
      ln_complement_factorial = ln_complement_factorial + ln_k[static_cast<std::size_t>(k)];
    }
    double ln_beta_rising = 0.0;
    for (std::int32_t j = n - x - 1; j >= 0; --j) {
      ln_beta_rising = ln_beta_rising + ln_beta_plus_j[static_cast<std::size_t>(j)];
    }

    const double ln_coefficient =
        ln_n_factorial - (ln_factorial[static_cast<std::size_t>(x)] + ln_complement_factorial);
    const double ln_probability = ((ln_coefficient + ln_alpha_rising) + ln_beta_rising) - ln_denominator;
    expected_bbd[static_cast<std::size_t>(x)] =
        std::pow(single_precision_e, ln_probability) * static_cast<double>(unit_count);
  }
}

}  // namespace quillmere
