#pragma once
// Expected frequencies under the beta-binomial distribution.

#include <cstdint>
#include <span>

namespace quillmere {

// Fills expected_bbd[0..unit_size] with unit_count * P(x) for the beta-binomial distribution with
// mean proportion p (0 < p < 1) and dispersion theta (> 0), units of common size unit_size (0..199).
// Each entry is e (in single precision) raised to ln P(x), so slightly above N * P(x), and the table
// is not renormalised. p of exactly 0 or 1 gives the limit: all units at x = 0 or at x = unit_size,
// every other class 0. A theta so small that p / theta, (1 - p) / theta or their sum lies beyond the
// double range gives the limit as theta goes to 0, the binomial frequencies. Entries above
// unit_size are left as they were; a negative unit_size writes nothing.
void bbd_expected_frequencies(double p, double theta, std::int32_t unit_size, std::int32_t unit_count,
                              std::span<double> expected_bbd);

// Where the table's logarithms are kept while it is formed: unit_size + 1 entries each.
struct BbdScratch {
  std::span<double> ln_k;
  std::span<double> ln_beta_plus_j;
  std::span<double> ln_factorial;
};

// The same table for units of any size, with the logarithms in the caller's scratch; expected_bbd
// and every span of scratch hold at least unit_size + 1 entries. The routine above is this one with
// scratch for unit sizes up to 199.
void bbd_expected_frequencies(double p, double theta, std::int32_t unit_size, std::int32_t unit_count,
                              std::span<double> expected_bbd, const BbdScratch& scratch);

}  // namespace quillmere
