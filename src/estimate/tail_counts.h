#pragma once
// The tail-count form of a data set, and the beta-binomial log-likelihood and its derivatives from it.

#include <array>
#include <cstdint>
#include <span>

namespace quillmere {

// Sign and factorial coefficients of the derivatives of order 1, 2 and 3, stored pair by pair
// (s1[1], s2[1], s1[2], s2[2], ...). The log-likelihood sums ln(p + r theta), ln(1 - p + r theta) and
// -ln(1 + r theta) over the rows r = j - 1, weighted by the tail counts; a derivative of order m taken
// a times in p and b times in theta (a + b = m) of ln(p + r theta) is
// (-1)^(m-1) (m-1)! r^b / (p + r theta)^m, and of ln(1 - p + r theta) the same times (-1)^a. So s1[i]
// (i = b + 1) is (-1)^(m-1) (m-1)! for every i, s2[i] is that times (-1)^a, and the last column,
// which depends on theta alone, uses s1 with its sign turned.
constexpr std::array<std::int32_t, 4> derivative_signs_order1{1, -1, 1, 1};
constexpr std::array<std::int32_t, 6> derivative_signs_order2{-1, -1, -1, 1, -1, -1};
constexpr std::array<std::int32_t, 8> derivative_signs_order3{2, -2, 2, 2, 2, -2, 2, 2};

// Checks the data (codes 1 to 5 in mle_error_code, 0 when the table is complete) and fills
// work_table, column by column (column col at rows (col - 1) * class_capacity ...), with the number
// of units whose x_i, n_i - x_i, n_i is at least k; column_max gets the largest value of each column.
void build_tail_counts(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                       std::span<const std::int32_t> unit_sizes, std::span<std::int32_t> work_table,
                       std::int32_t class_capacity, std::array<std::int32_t, 3>& column_max,
                       std::int32_t& mle_error_code);

// The beta-binomial log-likelihood at (p, theta), without the constant sum of ln C(n_i, x_i); needs
// 0 <= p <= 1 and theta >= 0. At p = 0 or 1 it is minus infinity, reached without a logarithm of 0.
// Costs time in proportion to column_max[2] only.
void evaluate_log_likelihood(double p, double theta, std::span<const std::int32_t> work_table,
                             std::int32_t class_capacity, const std::array<std::int32_t, 3>& column_max,
                             double& result);

// All partial derivatives of one order at (p, theta), 0 < p < 1 and theta >= 0. derivative_count
// (2, 3 or 4) is how many there are, the order plus one; result[i] (0-based, derivative_count
// entries) is taken derivative_count - 1 - i times in p and i times in theta. signs is the
// derivative_signs table of that order.
void evaluate_derivatives(double p, double theta, std::span<const std::int32_t> work_table,
                          std::int32_t class_capacity, const std::array<std::int32_t, 3>& column_max,
                          std::int32_t derivative_count, std::span<const std::int32_t> signs,
                          std::span<double> result);

}  // namespace quillmere
