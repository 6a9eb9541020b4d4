#include "fittool/model/unit_lists.h"
#include "fittool/analysis/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fittool/analysis/distributions.h"

namespace quillmere::fittool {
namespace {

// Budworm mortality (12 units of 20), with its ML values from an outside fit (scipy and R's VGAM,
// agreeing to 1e-9).
const std::vector<std::int32_t> budworm_x{1, 4, 9, 13, 18, 20, 0, 2, 6, 10, 12, 16};
const std::vector<std::int32_t> budworm_n(12, 20);
constexpr double budworm_p = 0.465509070935834;
constexpr double budworm_theta = 0.672939427733107;
constexpr double budworm_loglik = -36.182631553189;

// ln L as the sum of the units' ln P(x_i; n_i), each pmf computed on its own: a route that shares
// nothing with the tail counts.
double summed_log_pmf(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n, double p,
                      double theta) {
  double total = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::vector<double> pmf(static_cast<std::size_t>(n[i]) + 1);
    beta_binomial_pmf(n[i], p, theta, pmf);
    total += std::log(pmf[static_cast<std::size_t>(x[i])]);
  }
  return total;
}

TEST(likelihood, is_the_sum_of_the_units_log_probabilities) {
  const std::vector<std::int32_t> x{0, 3, 7, 1, 12, 0};
  const std::vector<std::int32_t> n{5, 9, 7, 1, 30, 243};
  const Likelihood likelihood(rows_of_units(x, n));
  struct Case { double p, theta; };
  const Case cases[] = {{0.2, 0.0}, {0.2, 0.35}, {0.03, 4.0}, {0.9, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theta);
    // Both routes sum a few hundred logarithms of magnitude up to 1e3.
    EXPECT_NEAR(likelihood.log_likelihood(c.p, c.theta), summed_log_pmf(x, n, c.p, c.theta), 1e-11);
  }
  // sum ln C(n_i, x_i), by hand: C(5,0) C(9,3) C(7,7) C(1,1) C(30,12) C(243,0) = 84 * 86493225.
  EXPECT_NEAR(likelihood.constant(), std::log(84.0 * 86493225.0), 1e-12);
}

TEST(likelihood, derivatives_agree_with_differences_of_the_likelihood) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  struct Case { double p, theta; };
  const Case cases[] = {{0.3, 0.2}, {0.5, 1.5}, {0.07, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    std::array<double, 2> g{};
    std::array<double, 3> h{};
    likelihood.derivatives(c.p, c.theta, g, h);
    // Central differences of ln L (about 40 in size) with step e: truncation e^2 times the third
    // derivative, rounding 1e-14 / e for a first difference and 1e-14 / e^2 for a second.
    const double e = 1e-4;
    const auto l = [&](double p, double theta) { return likelihood.log_likelihood(p, theta); };
    const auto dp = [&](double p, double theta) { return (l(p + e, theta) - l(p - e, theta)) / (2 * e); };
    const auto dt = [&](double p, double theta) { return (l(p, theta + e) - l(p, theta - e)) / (2 * e); };
    const auto near = [](double a, double b) { EXPECT_NEAR(a, b, 1e-4 * (1.0 + std::fabs(b))); };
    near(g[0], dp(c.p, c.theta));
    near(g[1], dt(c.p, c.theta));
    near(h[0], (dp(c.p + e, c.theta) - dp(c.p - e, c.theta)) / (2 * e));
    near(h[1], (dt(c.p + e, c.theta) - dt(c.p - e, c.theta)) / (2 * e));
    near(h[2], (dt(c.p, c.theta + e) - dt(c.p, c.theta - e)) / (2 * e));
  }
}

TEST(likelihood, maximum_is_the_same_from_any_start) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  struct Case { double p, theta; };
  // The default start, a far-off p, a theta 100 times too large (where the surface is not concave) and
  // one 1000 times too small.
  const Case starts[] = {{not_available, not_available}, {0.02, 0.6}, {0.5, 70.0}, {0.9, 6e-4}};
  for (const Case& s : starts) {
    SCOPED_TRACE(s.theta);
    const MaximumLikelihood ml = likelihood.maximise(s.p, s.theta);
    EXPECT_EQ(ml.status, FitStatus::converged);
    // The outside values agree with each other to about 1e-9.
    EXPECT_NEAR(ml.p, budworm_p, 1e-8 * budworm_p);
    EXPECT_NEAR(ml.theta, budworm_theta, 1e-8 * budworm_theta);
    EXPECT_NEAR(ml.log_likelihood, budworm_loglik, 1e-8);
  }
}

TEST(likelihood, exactly_binomial_variance_is_theta_at_zero) {
  // 30 plots of 10 whose theta-gradient at theta = 0 is exactly 0 (checked in rational arithmetic:
  // sum x (x - 1) / 2p + sum (n - x)(n - x - 1) / 2(1 - p) - sum n (n - 1) / 2 = 0 at p = 4/15); the
  // kernel computes it as a rounding residue of either sign, which must not start a climb.
  const std::vector<std::int32_t> x{2, 0, 2, 3, 5, 2, 4, 0, 4, 3, 4, 4, 2, 3, 2,
                                    2, 2, 4, 4, 2, 2, 5, 4, 2, 0, 3, 1, 2, 5, 2};
  const std::vector<std::int32_t> n(x.size(), 10);
  const Likelihood likelihood(rows_of_units(x, n));
  const MaximumLikelihood ml = likelihood.maximise();
  EXPECT_EQ(ml.status, FitStatus::theta_at_zero);
  EXPECT_EQ(ml.theta, 0.0);
  EXPECT_NEAR(ml.p, 4.0 / 15.0, 1e-15);
  double theta = not_available;
  likelihood.profile_at_p(4.0 / 15.0, theta);
  EXPECT_EQ(theta, 0.0);
}

TEST(likelihood, profiles_pass_through_the_maximum) {
  const Likelihood likelihood(rows_of_units(budworm_x, budworm_n));
  const MaximumLikelihood ml = likelihood.maximise();
  double theta = not_available;
  EXPECT_NEAR(likelihood.profile_at_p(ml.p, theta), ml.log_likelihood, 1e-12);
  EXPECT_NEAR(theta, ml.theta, 1e-8 * ml.theta);
  double p = not_available;
  EXPECT_NEAR(likelihood.profile_at_theta(ml.theta, p), ml.log_likelihood, 1e-12);
  EXPECT_NEAR(p, ml.p, 1e-9 * ml.p);
  // Away from the maximum the profile is at least the likelihood at any other value of the free one.
  theta = not_available;
  const double at_p = likelihood.profile_at_p(0.3, theta);
  for (const double other : {0.0, 0.5 * theta, 2.0 * theta}) EXPECT_GE(at_p, likelihood.log_likelihood(0.3, other));
  std::array<double, 2> g{};
  likelihood.gradient(0.3, theta, g);
  EXPECT_NEAR(g[1], 0.0, 1e-9);
}

}  // namespace
}  // namespace quillmere::fittool
