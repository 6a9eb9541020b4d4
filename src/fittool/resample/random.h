#pragma once
// Random numbers whose every bit is fixed by the algorithms written here: SplitMix64 and xoshiro256**
// (Blackman and Vigna 2018) for the bits, and draws of the normal, gamma, beta, binomial and
// beta-binomial distributions by published exact methods, which use no more of the standard library
// than log, log1p, exp and sqrt. The standard library's distributions leave their algorithms open, so
// none of them is used: a seed gives the same simulated data with every compiler and library whose
// elementary functions round alike.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <string_view>

#include "fittool/model/data_set.h"

namespace quillmere::fittool {

// SplitMix64 (Steele, Lea and Flood 2014; Vigna's reference code): a 64-bit counter passed through a
// bijective mixer. Used to derive seeds, not to simulate.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t state) : state_(state) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

// xoshiro256** 1.0 (Blackman and Vigna 2018): 256 bits of state, period 2^256 - 1.
class Xoshiro256StarStar {
 public:
  // The state as given; it must not be all zero.
  explicit Xoshiro256StarStar(const std::uint64_t (&state)[4]);
  // The state from four outputs of SplitMix64 started at seed, as the authors recommend.
  explicit Xoshiro256StarStar(std::uint64_t seed);
  std::uint64_t next();

 private:
  std::uint64_t s_[4];
};

// What a stream simulates, so that streams of one data set and replicate never coincide.
enum class StreamPurpose : std::uint64_t {
  binomial_null = 1,      // data from the fitted binomial: the LR test and the binomial's goodness of fit
  beta_binomial_fit = 2,  // data from the fitted beta-binomial: its goodness of fit
  compare_common_p = 3,
  compare_common_theta = 4,
  compare_common_model = 5,
  regression_term_test = 6,  // data from a regression without one of its terms: that term's test
};

// The stream of one replicate: its key (seed, file name, set number, purpose, replicate) is hashed,
// field by field, through the SplitMix64 mixer (the file name first through 64-bit FNV-1a), and the
// result seeds xoshiro256**. It depends on nothing else, so neither the thread that runs the replicate
// nor the other data sets of the run can change its numbers.
Xoshiro256StarStar replicate_stream(std::uint64_t seed, std::string_view file, std::int64_t set_number,
                                    StreamPurpose purpose, std::int64_t replicate);

// 64-bit FNV-1a of the bytes of text.
std::uint64_t fnv1a_64(std::string_view text);

// Uniform on [0, 1): the top 53 bits of one output, times 2^-53.
double uniform(Xoshiro256StarStar& engine);

// Standard normal by Marsaglia's polar method (the second value of each accepted pair is not kept, so
// a draw depends only on the engine's state).
double normal(Xoshiro256StarStar& engine);

// Gamma with the given shape (> 0) and scale 1 by Marsaglia and Tsang (2000), shapes below 1 through
// G(a) = G(a + 1) U^(1/a); returned as its natural logarithm, which stays finite where G(a) itself
// would underflow (shapes of 1e-3 and below).
double log_gamma_variate(Xoshiro256StarStar& engine, double shape);

// Beta(a, b), a, b > 0, as G_a / (G_a + G_b) from two gamma draws.
double beta_variate(Xoshiro256StarStar& engine, double a, double b);

// Binomial(n, p), n >= 0, 0 <= p <= 1: by inversion of the cumulative distribution, searched upward
// from 0 with the pmf's recurrence (Kachitvichyanukul and Schmeiser's BINV), for the smaller of p and
// 1 - p, when n min(p, 1 - p) < 30; above that by the exact beta splitting of Knuth (TAOCP vol. 2,
// 3.4.1): the a-th smallest of n uniforms is Beta(a, n + 1 - a), and the count below p given it is
// binomial on either side. Each split halves n, so a draw costs O(log n) beta draws and an inversion.
std::int32_t binomial_variate(Xoshiro256StarStar& engine, std::int32_t n, double p);

// Beta-binomial(n, p, theta): binomial(n, pi) with pi ~ Beta(p / theta, (1 - p) / theta); theta = 0 is
// the binomial, theta = +infinity the limit in which a unit has x = n with chance p and x = 0 otherwise.
std::int32_t beta_binomial_variate(Xoshiro256StarStar& engine, std::int32_t n, double p, double theta);

// Draws a variate for each unit of the rows, in the order of the rows and of the units within a row
// (the order of a draw unit by unit), by draw(stream, n) and keeps them as rows: the draws of one row
// merged by value (in order of x), so that memory is set by min(count, n + 1) for each row and never by
// the units a count stands for. scratch is working storage kept from call to call.
template <typename Draw>
void draw_rows(UnitRowSpan rows, const Draw& draw, UnitRowList& out,
               std::vector<std::int64_t>& scratch) {
  out.clear();
  for (const UnitRow& row : rows) {
    if (row.count == 1) {
      out.push_back({draw(row.n), row.n, 1});
      continue;
    }
    const auto values = static_cast<std::size_t>(row.n) + 1;
    if (static_cast<std::uint64_t>(row.count) >= values) {
      // a tally by value: n + 1 entries
      scratch.assign(values, 0);
      for (std::int64_t u = 0; u < row.count; ++u) ++scratch[static_cast<std::size_t>(draw(row.n))];
      for (std::size_t x = 0; x < values; ++x) {
        if (scratch[x] > 0) out.push_back({static_cast<std::int32_t>(x), row.n, scratch[x]});
      }
    } else {
      // the draws themselves, sorted and merged: count entries
      scratch.resize(static_cast<std::size_t>(row.count));
      for (std::int64_t& value : scratch) value = draw(row.n);
      std::sort(scratch.begin(), scratch.end());
      for (std::size_t i = 0; i < scratch.size();) {
        std::size_t end = i;
        while (end < scratch.size() && scratch[end] == scratch[i]) ++end;
        out.push_back({static_cast<std::int32_t>(scratch[i]), row.n, static_cast<std::int64_t>(end - i)});
        i = end;
      }
    }
  }
}

}  // namespace quillmere::fittool
