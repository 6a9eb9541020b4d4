/*
 * Checks the probability functions from two tables: ordinary arguments against values from R, then
 * arguments at or beyond the edge of the domain against NaN or a limit. The second table guards
 * the error policy, since Boost's default one would throw for many of its rows.
 */
#include "fittool/analysis/probabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::fittool {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Against R 4 (pchisq, qchisq, pnorm with lower.tail = FALSE, printed to 17 digits); to 1e-13 relative,
// where the library's long double evaluation and R's own algorithms agree.
TEST(probabilities, agree_with_r) {
  struct Case {
    const char* what;
    double value;
    double r;
  };
  // The values are computed while the table is built; the label names the matching R call. The
  // first row and qchisq(0.95, 1) are inverses of each other.
  const Case cases[] = {
      {"pchisq(3.841458820694124, 1)", chi_square_upper_tail(3.841458820694124, 1.0), 4.9999999999999975e-02},
      {"pchisq(10, 5)", chi_square_upper_tail(10.0, 5.0), 7.5235246146512197e-02},
      {"pchisq(288.352570280354, 1), the dogwood LR test", chi_square_upper_tail(288.352570280354, 1.0),
       1.1363701236562523e-64},
      {"pchisq(1500, 1000)", chi_square_upper_tail(1500.0, 1000.0), 1.0454640385979652e-22},
      {"qchisq(0.95, 1)", chi_square_quantile(0.95, 1.0), 3.8414588206941240},
      {"qchisq(0.9, 1)", chi_square_quantile(0.9, 1.0), 2.7055434540954155},
      {"qchisq(0.999999, 3)", chi_square_quantile(0.999999, 3.0), 3.0664849706154268e+01},
      {"pnorm(1.959963984540054)", normal_upper_tail(1.959963984540054), 2.5000000000000012e-02},
      {"pnorm(-1)", normal_upper_tail(-1.0), 8.4134474606854293e-01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tolerance is relative because the values run from about 1e-64 to 30; an absolute 1e-13
    // would accept 0 for the smallest.
    EXPECT_NEAR(c.value, c.r, 1e-13 * c.r);
  }
}

// Where the library's default policy throws, the value is NaN (written NA) and nothing is thrown;
// overflow and underflow give the limits.
TEST(probabilities, outside_their_domain_are_nan_not_exceptions) {
  struct Case {
    const char* what;
    // A function rather than a value, so that the call happens inside EXPECT_NO_THROW and an
    // exception is charged to its own case.
    double (*value)();
    double expected;  // NaN for NaN
  };
  // The normal tail at 40 is of the order of 1e-350, below the smallest double, and so becomes 0.
  const Case cases[] = {
      {"tail with 0 df", [] { return chi_square_upper_tail(1.0, 0.0); }, nan},
      {"tail with negative df", [] { return chi_square_upper_tail(1.0, -2.0); }, nan},
      {"tail of a NaN statistic", [] { return chi_square_upper_tail(nan, 3.0); }, nan},
      {"tail of a negative statistic", [] { return chi_square_upper_tail(-1.0, 3.0); }, nan},
      {"quantile above 1", [] { return chi_square_quantile(1.5, 1.0); }, nan},
      {"quantile of NaN", [] { return chi_square_quantile(nan, 1.0); }, nan},
      {"quantile at 1", [] { return chi_square_quantile(1.0, 1.0); }, infinity},
      {"quantile at 0", [] { return chi_square_quantile(0.0, 1.0); }, 0.0},
      {"tail of 0 with 10^5 df, where the library overflows", [] { return chi_square_upper_tail(0.0, 1e5); }, 1.0},
      {"tail far below 10^9 df", [] { return chi_square_upper_tail(1e-10, 1e9); }, 1.0},
      {"normal tail of NaN", [] { return normal_upper_tail(nan); }, nan},
      {"normal tail far out", [] { return normal_upper_tail(40.0); }, 0.0},
      {"normal tail of -infinity", [] { return normal_upper_tail(-infinity); }, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double value = 0.0;
    EXPECT_NO_THROW(value = c.value());
    // NaN compares unequal even to itself, so EXPECT_EQ would fail on the very result wanted here.
    if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(value)) << value;
    else EXPECT_EQ(value, c.expected);
  }
}

}  // namespace
}  // namespace quillmere::fittool
