#include "estimate/moments.h"

#include <gtest/gtest.h>

#include <vector>

#include "estimate/mle_codes.h"

namespace quillmere {
namespace {

struct MomentRun {
  double p = -1.0;
  double theta = -1.0;
  std::vector<double> weights;  // the weights left behind: those of the second pass, if there was one
};

MomentRun run_moments(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n,
                      double theta_limit = theta_upper_bound) {
  MomentRun run;
  run.weights.assign(x.size(), 0.0);
  std::vector<double> proportions(x.size(), 0.0);
  estimate_moments(static_cast<std::int32_t>(x.size()), x, n, run.weights, proportions, theta_limit, run.p, run.theta);
  return run;
}

// The first-pass correlation, recovered from a second-pass weight n / (1 + (n - 1) rho).
double first_pass_rho(const MomentRun& run, std::int32_t size, std::size_t unit) {
  return (size / run.weights[unit] - 1.0) / (size - 1.0);
}

TEST(estimate_moments, reproduces_the_equal_size_worked_example) {
  const MomentRun run = run_moments({3, 2, 1, 0, 4, 2, 1, 0, 0, 1}, std::vector<std::int32_t>(10, 5));
  EXPECT_NEAR(run.p, 0.28, 5e-8);
  EXPECT_NEAR(run.theta, 0.1858824, 5e-8);
  // rho = 0.1567460 in both passes: theta = rho / (1 - rho), and the second-pass weights.
  EXPECT_NEAR(run.theta / (1.0 + run.theta), 0.1567460, 5e-8);
  EXPECT_NEAR(first_pass_rho(run, 5, 0), 0.1567460, 5e-8);
}

TEST(estimate_moments, reweights_units_of_varying_size) {
  const std::vector<std::int32_t> n{6, 4, 3, 5, 7, 6, 2, 8};
  const MomentRun run = run_moments({0, 1, 0, 0, 5, 2, 0, 1}, n);
  // The first pass, from p = 9/41, gives rho = 0.2296773; every unit carries its weight from it.
  for (std::size_t i = 0; i < n.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(first_pass_rho(run, n[i], i), 0.2296773, 5e-8);
  }
  // The second pass gives p = 0.1979442 and rho = 0.2074984.
  EXPECT_NEAR(run.p, 0.1979442, 5e-8);
  EXPECT_NEAR(run.theta, 0.2618271, 5e-8);
  EXPECT_NEAR(run.theta / (1.0 + run.theta), 0.2074984, 5e-8);
}

TEST(estimate_moments, sets_a_negative_correlation_to_zero) {
  // Every unit with proportion 1/2: no spread at all.
  const MomentRun run = run_moments({1, 1, 1, 1, 1}, {2, 2, 2, 2, 2});
  EXPECT_EQ(run.p, 0.5);
  EXPECT_EQ(run.theta, 0.0);
}

TEST(estimate_moments, puts_all_or_nothing_units_at_the_theta_limit) {
  struct Case {
    std::vector<std::int32_t> x, n;
  };
  const Case cases[] = {{{5, 0, 5, 0}, {5, 5, 5, 5}}, {{7, 6, 0}, {7, 6, 8}}, {{3, 0, 0, 0, 0}, {3, 3, 3, 3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x.size());
    const MomentRun run = run_moments(c.x, c.n);
    EXPECT_EQ(run.theta, theta_upper_bound);
  }
  EXPECT_EQ(run_moments({5, 0, 5, 0}, {5, 5, 5, 5}).p, 0.5);
}

TEST(estimate_moments, holds_theta_to_a_lower_limit) {
  EXPECT_EQ(run_moments({3, 2, 1, 0, 4, 2, 1, 0, 0, 1}, std::vector<std::int32_t>(10, 5), 0.1).theta, 0.1);
}

TEST(estimate_moments, stops_at_the_first_pass_when_p_is_tiny) {
  // 999 units of 200 with one affected observation: p(1 - p) is below 1e-5, so the pass stops with
  // rho = p(1 - p), and no second pass changes the weights.
  std::vector<std::int32_t> x(999, 0);
  x[0] = 1;
  const MomentRun run = run_moments(x, std::vector<std::int32_t>(999, 200));
  const double p = 1.0 / 199800.0;
  EXPECT_DOUBLE_EQ(run.p, p);
  const double rho = p * (1.0 - p);
  EXPECT_DOUBLE_EQ(run.theta, rho / (1.0 - rho));
  EXPECT_NEAR(run.theta, 5.005e-6, 5e-10);
  for (double weight : run.weights) ASSERT_EQ(weight, 200.0);
}

}  // namespace
}  // namespace quillmere
