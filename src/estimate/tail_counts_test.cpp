#include "estimate/tail_counts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "estimate/mle_codes.h"

namespace quillmere {
namespace {

// The rows of each column, as the classic program has them.
constexpr std::int32_t capacity = 200;

struct Table {
  std::vector<std::int32_t> cells = std::vector<std::int32_t>(3 * capacity, -7);
  std::array<std::int32_t, 3> column_max{-7, -7, -7};
  std::int32_t code = -7;

  // Rows 1..rows of column col (1..3).
  std::vector<std::int32_t> column(int col, std::int32_t rows) const {
    const auto start = cells.begin() + (col - 1) * capacity;
    return {start, start + rows};
  }
  double log_likelihood(double p, double theta) const {
    double value = 0.0;
    evaluate_log_likelihood(p, theta, cells, capacity, column_max, value);
    return value;
  }
};

Table build(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n) {
  Table table;
  build_tail_counts(static_cast<std::int32_t>(x.size()), x, n, table.cells, capacity, table.column_max, table.code);
  return table;
}

using Column = std::vector<std::int32_t>;

TEST(build_tail_counts, counts_units_at_or_above_each_row) {
  const Table table = build({1, 2}, {3, 2});
  ASSERT_EQ(table.code, mle_converged);
  EXPECT_EQ(table.column_max, (std::array<std::int32_t, 3>{2, 2, 3}));
  EXPECT_EQ(table.column(1, 3), (Column{2, 1, 0}));
  EXPECT_EQ(table.column(2, 3), (Column{1, 1, 0}));
  EXPECT_EQ(table.column(3, 4), (Column{2, 2, 1, 0}));
  // Every row above the largest values is cleared, down to the last row of each column.
  for (int col = 1; col <= 3; ++col) {
    const Column all = table.column(col, capacity);
    for (std::int32_t k = table.column_max[static_cast<std::size_t>(col - 1)]; k < capacity; ++k) {
      ASSERT_EQ(all[static_cast<std::size_t>(k)], 0) << "column " << col << " row " << k + 1;
    }
  }
}

TEST(build_tail_counts, accepts_the_capacity_and_counts_an_empty_unit_nowhere) {
  const Table full = build({200, 0}, {200, 1});
  ASSERT_EQ(full.code, mle_converged);
  EXPECT_EQ(full.column_max, (std::array<std::int32_t, 3>{200, 1, 200}));
  EXPECT_EQ(full.column(1, capacity).back(), 1);
  EXPECT_EQ(full.column(3, capacity).back(), 1);

  const Table empty_unit = build({0, 1}, {0, 2});
  ASSERT_EQ(empty_unit.code, mle_converged);
  EXPECT_EQ(empty_unit.column_max, (std::array<std::int32_t, 3>{1, 1, 2}));
  EXPECT_EQ(empty_unit.column(3, 2), (Column{1, 1}));
}

TEST(build_tail_counts, rejects_data_in_the_order_of_its_checks) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> x, n;
    std::int32_t code;
  };
  const Case cases[] = {
      {"one unit", {1}, {2}, mle_too_few_units},
      {"no affected observation", {0, 0}, {3, 4}, mle_no_affected},
      {"no unaffected observation", {3, 4}, {3, 4}, mle_no_unaffected},
      {"negative counts but none affected", {0, -1, -2}, {3, 3, 3}, mle_no_affected},
      {"a unit of 201", {1, 0, 1}, {2, 201, 2}, mle_value_beyond_table},
      {"more affected than observed", {1, 3, 1}, {2, 2, 2}, mle_negative_value},
      {"too large before negative", {1, 0, 3}, {2, 201, 2}, mle_value_beyond_table},
      {"negative before too large", {1, 3, 0}, {2, 2, 201}, mle_negative_value},
      {"within a unit, x comes first", {1, 201}, {2, 150}, mle_value_beyond_table},
      {"within a unit, a negative x before a size of 201", {1, -1}, {2, 201}, mle_negative_value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build(c.x, c.n).code, c.code);
  }
}

TEST(evaluate_log_likelihood, sums_the_tail_counted_terms) {
  const Table table = build({1, 2}, {3, 2});
  for (const auto& [p, theta] : {std::pair{0.3, 0.0}, std::pair{0.3, 0.7}, std::pair{0.9, 4.0}}) {
    SCOPED_TRACE(theta);
    const double expected = 2 * std::log(p) + std::log(p + theta) + std::log(1 - p) + std::log(1 - p + theta) -
                            2 * std::log(1 + theta) - std::log(1 + 2 * theta);
    EXPECT_NEAR(table.log_likelihood(p, theta), expected, 1e-14);
  }
}

TEST(evaluate_log_likelihood, reduces_to_the_binomial_at_theta_zero) {
  const std::vector<std::int32_t> x{3, 2, 1, 0, 4, 2, 1, 0, 0, 1};
  const Table table = build(x, std::vector<std::int32_t>(10, 5));
  const double p = 0.28;
  // 14 affected and 36 unaffected observations.
  EXPECT_NEAR(table.log_likelihood(p, 0.0), 14 * std::log(p) + 36 * std::log(1 - p), 1e-12);
  std::array<double, 2> gradient{};
  evaluate_derivatives(p, 0.0, table.cells, capacity, table.column_max, 2, derivative_signs_order1, gradient);
  EXPECT_NEAR(gradient[0], 14 / p - 36 / (1 - p), 1e-12);
}

TEST(evaluate_log_likelihood, gives_minus_infinity_with_p_on_a_bound) {
  const Table table = build({1, 2, 0}, {3, 2, 4});
  for (const auto& [p, theta] : {std::pair{0.0, 0.0}, std::pair{0.0, 0.5}, std::pair{1.0, 0.0}, std::pair{1.0, 2.0}}) {
    SCOPED_TRACE(p);
    SCOPED_TRACE(theta);
    std::feclearexcept(FE_ALL_EXCEPT);
    const double value = table.log_likelihood(p, theta);
    EXPECT_EQ(value, -std::numeric_limits<double>::infinity());
    // The limit is reached without taking a logarithm of 0.
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID));
  }
}

TEST(evaluate_log_likelihood, adds_nothing_for_a_row_without_units) {
  // A table whose first affected row is empty: at p = 0 its logarithm would be minus infinity, and
  // 0 times that is not a number.
  Table table;
  std::fill(table.cells.begin(), table.cells.end(), 0);
  table.column_max = {2, 1, 2};
  table.cells[1] = 1;                 // column 1, row 2
  table.cells[capacity] = 2;          // column 2, row 1
  table.cells[2 * capacity] = 2;      // column 3, rows 1 and 2
  table.cells[2 * capacity + 1] = 1;
  const double theta = 0.5;
  EXPECT_DOUBLE_EQ(table.log_likelihood(0.0, theta), std::log(theta) + 2 * std::log(1.0) - std::log(1 + theta));
}

// Each order of derivatives against central differences of the order below it (order 0 is the
// log-likelihood itself), over a data set with every column in use and varying unit sizes.
TEST(evaluate_derivatives, agree_with_differences_of_the_order_below) {
  const Table table = build({0, 1, 0, 0, 5, 2, 0, 1, 7}, {6, 4, 3, 5, 7, 6, 2, 8, 7});
  ASSERT_EQ(table.code, mle_converged);
  const auto order = [&](std::int32_t m, double p, double theta) {
    std::array<double, 4> values{};
    if (m == 0) {
      values[0] = table.log_likelihood(p, theta);
    } else {
      const std::span<const std::int32_t> signs = m == 1   ? std::span<const std::int32_t>{derivative_signs_order1}
                                                  : m == 2 ? std::span<const std::int32_t>{derivative_signs_order2}
                                                           : std::span<const std::int32_t>{derivative_signs_order3};
      evaluate_derivatives(p, theta, table.cells, capacity, table.column_max, m + 1, signs,
                           std::span<double>{values}.first(static_cast<std::size_t>(m + 1)));
    }
    return values;
  };
  const double h = 1e-6;
  for (const auto& [p, theta] : {std::pair{0.2, 0.26}, std::pair{0.55, 0.0}, std::pair{0.05, 3.0}}) {
    for (std::int32_t m = 1; m <= 3; ++m) {
      SCOPED_TRACE(p);
      SCOPED_TRACE(m);
      const std::array<double, 4> derivative = order(m, p, theta);
      const std::array<double, 4> up_p = order(m - 1, p + h, theta);
      const std::array<double, 4> down_p = order(m - 1, p - h, theta);
      const std::array<double, 4> up_theta = order(m - 1, p, theta + h);
      const std::array<double, 4> down_theta = order(m - 1, p, theta - h);
      // Entry i is taken m - i times in p and i times in theta (0-based): all but the last come
      // from differencing entry i of the order below in p, the last from its last entry in theta.
      for (std::int32_t i = 0; i <= m; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double difference = i < m ? (up_p[k] - down_p[k]) / (2 * h)
                                         : (up_theta[k - 1] - down_theta[k - 1]) / (2 * h);
        EXPECT_NEAR(derivative[k], difference, 1e-5 * (1.0 + std::fabs(difference))) << "entry " << i;
      }
    }
  }
}

}  // namespace
}  // namespace quillmere
