#include "fittool/analysis/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere::fittool {
namespace {

// The beta-binomial pmf by its definition, C(n, x) B(x + a, n - x + b) / B(a, b) with a = p / theta and
// b = (1 - p) / theta, through lgamma: an independent route to the same numbers.
double direct_beta_binomial(int n, int x, double p, double theta) {
  const double a = p / theta;
  const double b = (1.0 - p) / theta;
  const auto log_beta = [](double u, double v) { return std::lgamma(u) + std::lgamma(v) - std::lgamma(u + v); };
  const double log_choose = std::lgamma(n + 1.0) - std::lgamma(x + 1.0) - std::lgamma(n - x + 1.0);
  return std::exp(log_choose + log_beta(x + a, n - x + b) - log_beta(a, b));
}

TEST(beta_binomial_pmf, agrees_with_the_beta_function_form) {
  struct Case { int n; double p, theta; };
  const Case cases[] = {{10, 0.16, 0.26}, {1, 0.3, 2.0}, {40, 0.05, 0.01}, {243, 0.7, 1.5}, {6, 0.5, 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<double> pmf(static_cast<std::size_t>(c.n) + 1);
    beta_binomial_pmf(c.n, c.p, c.theta, pmf);
    double total = 0.0;
    for (int x = 0; x <= c.n; ++x) {
      total += pmf[static_cast<std::size_t>(x)];
      // lgamma of large arguments loses about 1e-12 relative; the pmf itself is closer than that.
      EXPECT_NEAR(pmf[static_cast<std::size_t>(x)], direct_beta_binomial(c.n, x, c.p, c.theta),
                  1e-9 * direct_beta_binomial(c.n, x, c.p, c.theta) + 1e-300);
    }
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
}

TEST(beta_binomial_pmf, tends_to_the_binomial_as_theta_goes_to_zero) {
  // The beta function form cancels here (a and b near 1e9); the binomial is the limit, within O(theta).
  std::vector<double> bb(7);
  std::vector<double> bin(7);
  beta_binomial_pmf(6, 0.5, 1e-9, bb);
  binomial_pmf(6, 0.5, bin);
  for (std::size_t x = 0; x < bb.size(); ++x) EXPECT_NEAR(bb[x], bin[x], 1e-8);
}

TEST(binomial_pmf, is_the_binomial_and_has_exact_limits) {
  std::vector<double> pmf(4);
  binomial_pmf(3, 0.25, pmf);
  const double expected[] = {27.0 / 64, 27.0 / 64, 9.0 / 64, 1.0 / 64};
  for (int x = 0; x <= 3; ++x) EXPECT_NEAR(pmf[static_cast<std::size_t>(x)], expected[x], 1e-15);
  binomial_pmf(3, 0.0, pmf);
  EXPECT_EQ(pmf, (std::vector<double>{1, 0, 0, 0}));
  beta_binomial_pmf(3, 1.0, 0.5, pmf);
  EXPECT_EQ(pmf, (std::vector<double>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace quillmere::fittool
