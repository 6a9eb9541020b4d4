#pragma once
// The sums that the beta-binomial likelihood is made of, one column at a time, in one pass per point.
//
// A unit with x affected of n contributes ln(p + j theta) for j < x, ln(1 - p + j theta) for j < n - x
// and -ln(1 + j theta) for j < n. A column holds one of the three kinds: the values m (x, n - x or n)
// of the units and, for a base c (p, 1 - p or 1) and theta, it gives
//   value = sum_units sum_{j<m} ln(c + j theta)
//   d1 = sum 1 / (c + j theta),     d2 = sum 1 / (c + j theta)^2
//   e1 = sum j / (c + j theta),     e2 = sum j / (c + j theta)^2,     f2 = sum j^2 / (c + j theta)^2
// from which the likelihood's value, gradient and Hessian follow (Likelihood combines them), and for
// theta > 0 the value relative to the units' factorials,
//   ratio_value = sum_units sum_{j<m} ln((c + j theta) / ((1 + j) theta)),
// whose sum over the three columns is ln L with its constant sum ln C(n, x): the parts m ln theta
// and ln m! that cancel between the columns are never formed, so ln L keeps its relative precision
// however large n is (the plain value and the constant are each of order n ln n).
//
// Two forms, chosen per column by per_value_form_pays:
// - tail counts: W[j] = the units with m > j, for every j below the largest m; one pass over j with one
//   division and a running product (a logarithm only where W changes, or every 2^500 or so of the
//   product), no pow. Sums of positive terms: each sum's relative error is below (rows + 2) * 2^-53.
// - per distinct value: tail counts up to head_rows, and for each distinct m above it the sum over
//   head_rows <= j < m in closed form by Euler-Maclaurin, through the antiderivatives of the terms in
//   u = theta / c (the integrals of log1p(j u), j^k / (1 + j u)^l), written so that they keep their
//   relative precision as u -> 0 (theta -> 0: log1pmx and power series where a closed form would
//   cancel), with Bernoulli terms up to B_12: the remainder is below 1e-19 of the sum from j = 32 on.
//   Cost: head_rows rows and a few dozen operations per distinct value, whatever m is.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::fittool {

// Rows of tail counts kept before the per-value form takes over in a column that uses it.
inline constexpr std::int32_t head_rows = 32;

// Whether the per-distinct-value form costs less than tail counts for a column whose largest value is
// largest and which has distinct_above_head distinct values above head_rows: a distinct value, and the
// head's end once, cost about what per_value_cost tail-count rows cost (two logarithms, a series and
// the Euler-Maclaurin terms of six sums against a division and a few products; measured by callgrind).
inline constexpr std::int64_t per_value_cost = 256;
constexpr bool per_value_form_pays(std::int64_t largest, std::int64_t distinct_above_head) {
  return largest > head_rows + per_value_cost * (distinct_above_head + 1);
}

// How a Likelihood builds its columns: by the rule above, or one form throughout (for tests and
// benchmarks that compare them).
enum class SumForm : std::uint8_t { automatic, tail_counts, per_value };

// What is wanted at a point: the value, the ratio value, the five derivative sums, or d1 and d2 alone
// (all that the derivatives of the ratio form take; e1, e2 and f2 are then not summed over the tail
// counts, and not to be read).
enum class SumOrder : std::uint8_t { value, ratio_value, derivatives, ratio_derivatives };

struct ColumnSums {
  double value = 0.0;  // value or ratio_value, as asked
  double d1 = 0.0;
  double e1 = 0.0;
  double d2 = 0.0;
  double e2 = 0.0;
  double f2 = 0.0;
};

class LikelihoodColumn {
 public:
  LikelihoodColumn() = default;
  // values: (m, number of units) for m >= 1, in increasing order of m, each m once.
  LikelihoodColumn(std::span<const std::pair<std::int32_t, std::int64_t>> values, SumForm form);

  // The sums at base c > 0 and theta >= 0 (finite; theta > 0 for ratio_value).
  void sums(double c, double theta, SumOrder order, ColumnSums& out) const;

  std::int32_t largest() const { return largest_; }
  bool per_value() const { return !tails_.empty(); }
  // The rows of tail counts kept (the largest m, or head_rows in the per-value form).
  std::size_t rows() const { return weights_.size(); }
  // W[j - 1] for j = 1 .. rows(): the units with m >= j.
  std::span<const double> tail_counts() const { return weights_; }

 private:
  std::vector<double> weights_;  // W[j], j = 0 .. rows - 1
  std::vector<std::pair<double, double>> tails_;  // (m, units) with m > head_rows, per-value form only
  std::int32_t largest_ = 0;
};

}  // namespace quillmere::fittool
