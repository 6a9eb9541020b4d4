/*
 * Reduces a data set to three columns of tail counts, then computes the beta-binomial
 * log-likelihood and its partial derivatives from those counts alone. The table has to be
 * completed with code mle_converged first, because both evaluators read it and column_max without
 * checking how the build ended. Row j counts the units that contribute the term for j - 1, so the
 * evaluators loop over rows up to the largest unit size instead of over units.
 */
#include "estimate/tail_counts.h"

#include <cmath>
#include <limits>

#include "estimate/mle_codes.h"

namespace quillmere {

namespace {

// The count of column col (1..3), row k (1..class_capacity).
std::int32_t& cell(std::span<std::int32_t> table, std::int32_t class_capacity, int col, std::int32_t k) {
  return table[static_cast<std::size_t>((col - 1) * class_capacity + (k - 1))];
}

std::int32_t cell(std::span<const std::int32_t> table, std::int32_t class_capacity, int col, std::int32_t k) {
  return table[static_cast<std::size_t>((col - 1) * class_capacity + (k - 1))];
}

}  // namespace

void build_tail_counts(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                       std::span<const std::int32_t> unit_sizes, std::span<std::int32_t> work_table,
                       std::int32_t class_capacity, std::array<std::int32_t, 3>& column_max,
                       std::int32_t& mle_error_code) {
  // The first three rejections return before column_max and work_table are written, so both keep
  // the caller's contents.
  if (unit_count <= 1) {
    mle_error_code = mle_too_few_units;
    return;
  }
  const auto units = static_cast<std::size_t>(unit_count);
  bool any_affected = false;
  for (std::size_t i = 0; i < units && !any_affected; ++i) any_affected = affected_counts[i] > 0;
  if (!any_affected) {
    mle_error_code = mle_no_affected;
    return;
  }
  bool any_unaffected = false;
  for (std::size_t i = 0; i < units && !any_unaffected; ++i) any_unaffected = affected_counts[i] < unit_sizes[i];
  if (!any_unaffected) {
    mle_error_code = mle_no_unaffected;
    return;
  }

  // Set in advance so that the bare return on an oversized value reports this code; a negative
  // value or a complete pass replaces it.
  mle_error_code = mle_value_beyond_table;
  column_max = {0, 0, 0};
  for (std::int32_t k = 1; k <= 3 * class_capacity; ++k) work_table[static_cast<std::size_t>(k - 1)] = 0;

  for (std::size_t i = 0; i < units; ++i) {
    // The middle value is negative when more are affected than observed: x = 3 with n = 2 gives
    // -1.
    const std::array<std::int32_t, 3> values{affected_counts[i], unit_sizes[i] - affected_counts[i], unit_sizes[i]};
    for (int col = 1; col <= 3; ++col) {
      const std::int32_t v = values[static_cast<std::size_t>(col - 1)];
      if (v < 0) {
        mle_error_code = mle_negative_value;
        return;
      }
      // Rows start at 1, so a zero has no cell; a unit with x = 0 still counts in the other
      // columns.
      if (v == 0) continue;
      if (v > class_capacity) return;
      std::int32_t& largest = column_max[static_cast<std::size_t>(col - 1)];
      if (v > largest) largest = v;
      ++cell(work_table, class_capacity, col, v);
    }
  }
  mle_error_code = mle_converged;

  // Counts of values equal to k become counts of values at least k.
  for (int col = 1; col <= 3; ++col) {
    // Runs downward so that row k + 1 is already a tail count when it is added: values 1, 2, 2
    // give equal counts 1, 2 and then tail counts 3, 2. The row of the largest value is already
    // right, and an empty column starts at -1 and is skipped.
    for (std::int32_t k = column_max[static_cast<std::size_t>(col - 1)] - 1; k >= 1; --k) {
      cell(work_table, class_capacity, col, k) += cell(work_table, class_capacity, col, k + 1);
    }
  }
}

void evaluate_log_likelihood(double p, double theta, std::span<const std::int32_t> work_table,
                             std::int32_t class_capacity, const std::array<std::int32_t, 3>& column_max,
                             double& result) {
  result = 0.0;
  if (column_max[2] < 1) return;
  // Sizes bound both other columns, since n is the sum of two non-negative values, so this range
  // reaches every filled row.
  for (std::int32_t j = 1; j <= column_max[2]; ++j) {
    const double t = (j - 1) * theta;
    const double arguments[3] = {p + t, 1.0 - p + t, 1.0 + t};
    for (int col = 1; col <= 3; ++col) {
      if (column_max[static_cast<std::size_t>(col - 1)] < j) continue;
      const std::int32_t count = cell(work_table, class_capacity, col, j);
      // A row without units adds nothing, even where its logarithm would be minus infinity.
      if (count == 0) continue;
      const double argument = arguments[col - 1];
      if (argument == 0.0) {
        // p at exactly 0 or 1 after a boundary exit: the limit of the log-likelihood, reached
        // without taking the logarithm of 0. The other terms are finite.
        result = -std::numeric_limits<double>::infinity();
        return;
      }
      const double term = static_cast<double>(count) * std::log(argument);
      // The size terms form the denominator of the likelihood, hence the subtraction.
      if (col == 3) {
        result -= term;
      } else {
        result += term;
      }
    }
  }
}

void evaluate_derivatives(double p, double theta, std::span<const std::int32_t> work_table,
                          std::int32_t class_capacity, const std::array<std::int32_t, 3>& column_max,
                          std::int32_t derivative_count, std::span<const std::int32_t> signs,
                          std::span<double> result) {
  const auto terms = static_cast<std::size_t>(derivative_count);
  const double order = static_cast<double>(derivative_count - 1);
  for (std::size_t i = 0; i < terms; ++i) result[i] = 0.0;
  for (std::int32_t j = 1; j <= column_max[2]; ++j) {
    const double r = static_cast<double>(j - 1);
    const double t = theta * r;
    const double bases[3] = {p + t, 1.0 - p + t, 1.0 + t};
    for (int col = 1; col <= 3; ++col) {
      if (column_max[static_cast<std::size_t>(col - 1)] < j) continue;
      double q = static_cast<double>(cell(work_table, class_capacity, col, j)) / std::pow(bases[col - 1], order);
      if (col == 3) {
        // ln(1 + k theta) depends on theta alone, so it enters only the last derivative.
        result[terms - 1] -= static_cast<double>(signs[0]) * std::pow(r, order) * q;
        continue;
      }
      // Each step multiplies q by r, so entry i carries r to the power i, one factor per
      // differentiation in theta. With three entries and j = 3, r is 2 and the factors are 1, 2,
      // 4; at j = 1 only entry 0 changes.
      for (std::size_t i = 0; i < terms; ++i) {
        result[i] += static_cast<double>(signs[2 * i + static_cast<std::size_t>(col - 1)]) * q;
        q = q * r;
      }
    }
  }
}

}  // namespace quillmere
