#include "estimate/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "estimate/tail_counts.h"

namespace quillmere {
namespace {

// The classic program's rows of the tail counts.
constexpr std::int32_t capacity = 200;
const double threshold = static_cast<double>(0.01f);

// A fit of the units with the given limit on iterations, in storage of their own size. The lines the
// classic program writes around the fit are tested with fit_beta_binomial (driver/report_routines_test.cpp).
BbdFit run_fit(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n, std::int32_t limit) {
  std::vector<double> weights(x.size(), 0.0);
  std::vector<double> proportions(x.size(), 0.0);
  std::vector<std::int32_t> work_table(3 * capacity, 0);
  return compute_beta_binomial_fit(static_cast<std::int32_t>(x.size()), x, n, weights, proportions, work_table,
                                   capacity, limit, threshold);
}

// The log-likelihood and its derivatives for the units, as the fit sees them.
struct Surface {
  std::vector<std::int32_t> table = std::vector<std::int32_t>(3 * capacity, 0);
  std::array<std::int32_t, 3> column_max{};

  Surface(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& n) {
    std::int32_t code = -1;
    build_tail_counts(static_cast<std::int32_t>(x.size()), x, n, table, capacity, column_max, code);
  }
  double at(double p, double theta) const {
    double value = 0.0;
    evaluate_log_likelihood(p, theta, table, capacity, column_max, value);
    return value;
  }
  std::array<double, 2> gradient(double p, double theta) const {
    std::array<double, 2> g{};
    evaluate_derivatives(p, theta, table, capacity, column_max, 2, derivative_signs_order1, g);
    return g;
  }
  std::array<double, 3> hessian(double p, double theta) const {
    std::array<double, 3> h{};
    evaluate_derivatives(p, theta, table, capacity, column_max, 3, derivative_signs_order2, h);
    return h;
  }
  double determinant(double p, double theta) const {
    const std::array<double, 3> h = hessian(p, theta);
    return h[0] * h[2] - h[1] * h[1];
  }
  // Newton's step -H^-1 g.
  std::array<double, 2> newton_step(double p, double theta) const {
    const std::array<double, 2> g = gradient(p, theta);
    const std::array<double, 3> h = hessian(p, theta);
    const double det = determinant(p, theta);
    return {(g[1] * h[1] - g[0] * h[2]) / det, (g[0] * h[1] - g[1] * h[0]) / det};
  }
};

const std::vector<std::int32_t> ten_of_five{3, 2, 1, 0, 4, 2, 1, 0, 0, 1};
const std::vector<std::int32_t> twelve_of_ten{0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0};

// Every ending of the fit with the fixture that reaches it; the tests below show why each ends there.
TEST(compute_beta_binomial_fit, ends_each_fixture_with_its_code_and_count) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> x, n;
    std::int32_t limit, code, iterations;
  };
  const Case cases[] = {
      {"one Newton step", ten_of_five, std::vector<std::int32_t>(10, 5), 9, mle_converged, 1},
      {"a gradient step, then the limit of 0", twelve_of_ten, std::vector<std::int32_t>(12, 10), 0,
       mle_iteration_limit, 1},
      {"a gradient step, then three Newton steps", twelve_of_ten, std::vector<std::int32_t>(12, 10), 9, mle_converged,
       4},
      {"an axis step without increase", {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, 9, mle_no_increase, 0},
      {"the eleventh axis step", {0, 0, 1, 0, 0, 0, 1}, {3, 3, 6, 6, 6, 6, 1}, 20, mle_no_increase, 10},
      {"halving a gradient step without increase", {3, 1}, {3, 2}, 9, mle_no_increase, 0},
      {"converged at the tenth iteration, allowed", {9, 1, 8, 9, 0, 0}, std::vector<std::int32_t>(6, 9), 9,
       mle_converged, 10},
      {"converged at the tenth iteration, stopped", {9, 1, 8, 9, 0, 0}, std::vector<std::int32_t>(6, 9), 8,
       mle_iteration_limit, 9},
      {"gradient steps that do not converge", {6, 0, 1, 0, 5, 6, 6}, std::vector<std::int32_t>(7, 6), 9,
       mle_iteration_limit, 10},
      {"the moment theta on its bound", {5, 0, 5, 0}, {5, 5, 5, 5}, 9, mle_boundary, 0},
      {"a Newton step to a negative theta", {1, 0, 2, 2}, {3, 3, 3, 3}, 9, mle_boundary, 1},
      {"a converged step that leaves the space", {1, 4, 2, 2, 3, 1}, {5, 6, 4, 7, 4, 5}, 9, mle_boundary, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BbdFit run = run_fit(c.x, c.n, c.limit);
    const BbdEstimates& e = run.estimates;
    EXPECT_EQ(e.mle_error_code, c.code);
    EXPECT_EQ(run.iterations, c.iterations);
    EXPECT_EQ(run.at_boundary, c.code == mle_boundary);
    // standard errors only for a converged fit
    EXPECT_EQ(e.se_p < 0.0, c.code != mle_converged);
    EXPECT_EQ(e.se_theta < 0.0, c.code != mle_converged);
    EXPECT_EQ(e.bbd_log_likelihood, Surface(c.x, c.n).at(e.p, e.theta));
  }
}

TEST(compute_beta_binomial_fit, converges_after_one_newton_step) {
  const std::vector<std::int32_t> n(10, 5);
  const BbdFit run = run_fit(ten_of_five, n, 9);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_converged);
  EXPECT_EQ(run.iterations, 1);
  EXPECT_NEAR(e.moment_p, 0.28, 5e-8);
  EXPECT_NEAR(e.moment_theta, 0.1858824, 5e-8);
  // The first Newton step, (-0.000395, -0.001388), is within the threshold and is applied.
  EXPECT_NEAR(e.p, 0.279605, 5e-7);
  EXPECT_NEAR(e.theta, 0.184495, 5e-7);
  EXPECT_NEAR(e.p - e.moment_p, -0.000395, 5e-7);
  EXPECT_NEAR(e.theta - e.moment_theta, -0.001388, 5e-7);
  // The standard errors come from the second derivatives at the moment estimates, before the step.
  EXPECT_NEAR(e.se_p, 0.080091, 5e-7);
  EXPECT_NEAR(e.se_theta, 0.198819, 5e-7);
  const std::array<double, 3> h = Surface(ten_of_five, n).hessian(e.moment_p, e.moment_theta);
  EXPECT_EQ(e.se_p, std::sqrt(-1.0 / h[0]));
  EXPECT_EQ(e.se_theta, std::sqrt(-1.0 / h[2]));
  EXPECT_NEAR(e.bbd_log_likelihood, -28.715665, 5e-7);
  EXPECT_FALSE(run.at_boundary);
}

TEST(compute_beta_binomial_fit, takes_a_gradient_step_where_newton_need_not_contract) {
  const std::vector<std::int32_t> n(12, 10);
  const Surface surface(twelve_of_ten, n);
  const BbdFit first = run_fit(twelve_of_ten, n, 0);
  // At the moment estimates the second derivatives are negative definite, yet the first step, after
  // which a limit of 0 stops the fit, is not Newton's: it runs along the gradient.
  const double p0 = first.estimates.moment_p;
  const double theta0 = first.estimates.moment_theta;
  EXPECT_NEAR(p0, 0.0333333, 5e-8);
  EXPECT_NEAR(theta0, 0.16, 5e-8);
  EXPECT_LT(surface.hessian(p0, theta0)[0], 0.0);
  EXPECT_GT(surface.determinant(p0, theta0), 0.0);
  EXPECT_EQ(first.estimates.mle_error_code, mle_iteration_limit);
  EXPECT_EQ(first.iterations, 1);
  const std::array<double, 2> g = surface.gradient(p0, theta0);
  const double step_p = first.estimates.p - p0;
  const double step_theta = first.estimates.theta - theta0;
  EXPECT_NEAR(step_p * g[1] - step_theta * g[0], 0.0, 1e-12);
  EXPECT_GT(std::fabs(step_p - surface.newton_step(p0, theta0)[0]), 1e-4);
  EXPECT_GT(first.estimates.bbd_log_likelihood, surface.at(p0, theta0));

  // Then three Newton steps. A second call starts afresh: nothing of the first fit carries over.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    const BbdFit run = run_fit(twelve_of_ten, n, 9);
    const BbdEstimates& e = run.estimates;
    EXPECT_EQ(e.mle_error_code, mle_converged);
    EXPECT_EQ(run.iterations, 4);
    EXPECT_NEAR(e.p, 0.032513, 5e-7);
    EXPECT_NEAR(e.theta, 0.222052, 5e-7);
    EXPECT_NEAR(e.se_p, 0.022511, 5e-7);
    EXPECT_NEAR(e.se_theta, 0.254458, 5e-7);
    EXPECT_NEAR(e.bbd_log_likelihood, -15.289327, 5e-7);
  }
}

TEST(compute_beta_binomial_fit, ends_when_an_axis_step_does_not_increase_the_likelihood) {
  // Proportion 1/2 in every unit: the moment estimates are p = 0.5 and theta = 0, where h_thetatheta
  // is 5 and the determinant -200. The axis step's theta move of -0.01 is clamped back to 0 and p
  // does not move.
  const std::vector<std::int32_t> x{1, 1, 1, 1, 1};
  const std::vector<std::int32_t> n{2, 2, 2, 2, 2};
  const Surface surface(x, n);
  EXPECT_NEAR(surface.hessian(0.5, 0.0)[2], 5.0, 1e-12);
  EXPECT_NEAR(surface.determinant(0.5, 0.0), -200.0, 1e-9);
  const BbdFit run = run_fit(x, n, 9);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_no_increase);
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(e.p, 0.5);
  EXPECT_EQ(e.theta, 0.0);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);
  EXPECT_EQ(e.bbd_log_likelihood, surface.at(0.5, 0.0));
  EXPECT_FALSE(run.at_boundary);
}

TEST(compute_beta_binomial_fit, ends_at_the_eleventh_axis_step_whatever_the_likelihood_does) {
  // Ten axis steps, each an increase, with theta falling by 0.01 each time; the eleventh would
  // increase the likelihood again, but more than ten axis steps end the fit.
  const std::vector<std::int32_t> x{0, 0, 1, 0, 0, 0, 1};
  const std::vector<std::int32_t> n{3, 3, 6, 6, 6, 6, 1};
  const BbdFit run = run_fit(x, n, 20);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_no_increase);
  EXPECT_EQ(run.iterations, 10);
  EXPECT_NEAR(e.theta, e.moment_theta - 10 * static_cast<double>(0.01f), 1e-12);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);

  const Surface surface(x, n);
  EXPECT_LT(surface.determinant(e.p, e.theta), 0.0);
  const std::array<double, 2> g = surface.gradient(e.p, e.theta);
  const double p_trial = e.p - g[0] / surface.hessian(e.p, e.theta)[0];
  const double theta_trial = e.theta + std::copysign(static_cast<double>(0.01f), g[1]);
  EXPECT_GT(surface.at(p_trial, theta_trial), surface.at(e.p, e.theta));
  EXPECT_EQ(e.bbd_log_likelihood, surface.at(e.p, e.theta));
}

TEST(compute_beta_binomial_fit, ends_when_halving_a_gradient_step_finds_no_increase) {
  // At the moment estimates p = 0.8, theta = 0 the second derivatives are negative definite, but
  // Newton's step is not trusted; the gradient points to a negative theta, the trial theta is put
  // back to 0, p barely moves, and halving finds no increase.
  const std::vector<std::int32_t> x{3, 1};
  const std::vector<std::int32_t> n{3, 2};
  const Surface surface(x, n);
  EXPECT_LT(surface.hessian(0.8, 0.0)[0], 0.0);
  EXPECT_GT(surface.determinant(0.8, 0.0), 0.0);
  EXPECT_LT(surface.gradient(0.8, 0.0)[1], 0.0);
  const BbdFit run = run_fit(x, n, 9);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_no_increase);
  EXPECT_EQ(run.iterations, 0);
  EXPECT_DOUBLE_EQ(e.p, 0.8);
  EXPECT_EQ(e.p, e.moment_p);
  EXPECT_EQ(e.theta, 0.0);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);
}

TEST(compute_beta_binomial_fit, stops_one_iteration_beyond_its_limit) {
  // These units converge at the tenth iteration, which a limit of 9 allows and a limit of 8 does not.
  const std::vector<std::int32_t> x{9, 1, 8, 9, 0, 0};
  const std::vector<std::int32_t> n(6, 9);
  const BbdFit allowed = run_fit(x, n, 9);
  EXPECT_EQ(allowed.estimates.mle_error_code, mle_converged);
  EXPECT_EQ(allowed.iterations, 10);
  const BbdFit stopped = run_fit(x, n, 8);
  EXPECT_EQ(stopped.estimates.mle_error_code, mle_iteration_limit);
  EXPECT_EQ(stopped.iterations, 9);
  EXPECT_EQ(stopped.estimates.se_p, -1.0);
  EXPECT_EQ(stopped.estimates.se_theta, -1.0);
  EXPECT_EQ(stopped.estimates.bbd_log_likelihood,
            Surface(x, n).at(stopped.estimates.p, stopped.estimates.theta));

  // Gradient steps that keep increasing the likelihood without converging: ten of them at a limit of 9.
  const std::vector<std::int32_t> slow{6, 0, 1, 0, 5, 6, 6};
  const BbdFit slow_run = run_fit(slow, std::vector<std::int32_t>(7, 6), 9);
  EXPECT_EQ(slow_run.estimates.mle_error_code, mle_iteration_limit);
  EXPECT_EQ(slow_run.iterations, 10);
  EXPECT_GT(slow_run.estimates.bbd_log_likelihood,
            Surface(slow, std::vector<std::int32_t>(7, 6)).at(slow_run.estimates.moment_p, slow_run.estimates.moment_theta));
}

TEST(compute_beta_binomial_fit, stops_at_once_when_the_moment_theta_is_on_its_bound) {
  // Every unit wholly affected or wholly unaffected: theta at the bound, too wide for its fields.
  const BbdFit run = run_fit({5, 0, 5, 0}, {5, 5, 5, 5}, 9);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_boundary);
  EXPECT_EQ(run.iterations, 0);
  EXPECT_EQ(e.p, 0.5);
  EXPECT_EQ(e.moment_p, 0.5);
  EXPECT_EQ(e.theta, theta_upper_bound);
  EXPECT_EQ(e.moment_theta, theta_upper_bound);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);
  EXPECT_EQ(e.bbd_log_likelihood, Surface({5, 0, 5, 0}, {5, 5, 5, 5}).at(0.5, theta_upper_bound));
  EXPECT_TRUE(run.at_boundary);
}

TEST(compute_beta_binomial_fit, stops_theta_at_zero_when_a_newton_step_makes_it_negative) {
  const std::vector<std::int32_t> x{1, 0, 2, 2};
  const std::vector<std::int32_t> n{3, 3, 3, 3};
  const BbdFit run = run_fit(x, n, 9);
  const BbdEstimates& e = run.estimates;
  EXPECT_EQ(e.mle_error_code, mle_boundary);
  EXPECT_EQ(run.iterations, 1);
  // p keeps its value from before the step.
  EXPECT_EQ(e.moment_theta, 0.0);
  EXPECT_EQ(e.p, e.moment_p);
  EXPECT_NEAR(e.p, 5.0 / 12.0, 1e-15);
  EXPECT_EQ(e.theta, 0.0);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);
  EXPECT_EQ(e.bbd_log_likelihood, Surface(x, n).at(e.p, 0.0));
  EXPECT_TRUE(run.at_boundary);
}

TEST(compute_beta_binomial_fit, reports_the_boundary_for_a_converged_step_that_leaves_the_space) {
  const std::vector<std::int32_t> x{1, 4, 2, 2, 3, 1};
  const std::vector<std::int32_t> n{5, 6, 4, 7, 4, 5};
  const BbdFit run = run_fit(x, n, 9);
  const BbdEstimates& e = run.estimates;
  // Newton's step from the moment estimates meets the convergence test but takes theta below 0.
  const std::array<double, 2> step = Surface(x, n).newton_step(e.moment_p, e.moment_theta);
  EXPECT_LE(std::fabs(step[0]), threshold);
  EXPECT_LE(std::fabs(step[1]), threshold);
  EXPECT_LT(e.moment_theta + step[1], 0.0);
  EXPECT_EQ(e.mle_error_code, mle_boundary);
  EXPECT_EQ(run.iterations, 1);
  EXPECT_EQ(e.p, e.moment_p);
  EXPECT_EQ(e.theta, 0.0);
  EXPECT_EQ(e.se_p, -1.0);
  EXPECT_EQ(e.se_theta, -1.0);
  EXPECT_TRUE(run.at_boundary);
}

TEST(compute_beta_binomial_fit, sets_only_the_code_for_rejected_data) {
  struct Case {
    const char* what;
    std::vector<std::int32_t> x, n;
    std::int32_t code;
  };
  const Case cases[] = {
      {"one unit", {1}, {2}, mle_too_few_units},
      {"no affected observation", {0, 0, 0}, {2, 3, 4}, mle_no_affected},
      {"no unaffected observation", {2, 3}, {2, 3}, mle_no_unaffected},
      {"a unit of 201", {1, 0}, {2, 201}, mle_value_beyond_table},
      {"more affected than observed", {1, 3}, {2, 2}, mle_negative_value},
      {"a unit of size 0", {1, 0, 1}, {3, 0, 2}, mle_unusable_sizes},
      {"every unit of size 1", {1, 0, 1, 1}, {1, 1, 1, 1}, mle_unusable_sizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BbdFit run = run_fit(c.x, c.n, 9);
    const BbdEstimates& e = run.estimates;
    EXPECT_EQ(e.mle_error_code, c.code);
    EXPECT_TRUE(data_rejected(e.mle_error_code));
    EXPECT_EQ(run.iterations, 0);
    EXPECT_FALSE(run.at_boundary);
    EXPECT_EQ(e.p, 0.0);
    EXPECT_EQ(e.theta, 0.0);
    EXPECT_EQ(e.moment_p, 0.0);
    EXPECT_EQ(e.moment_theta, 0.0);
  }
}

TEST(compute_beta_binomial_fit, looks_only_at_the_first_unit_count_units) {
  // A unit of size 0 beyond the data set's units is not one of them.
  const std::vector<std::int32_t> x{3, 2, 1, 0, 4, 2, 1, 0, 0, 1, 0};
  std::vector<std::int32_t> n(11, 5);
  n[10] = 0;
  std::vector<double> weights(11, 0.0);
  std::vector<double> proportions(11, 0.0);
  std::vector<std::int32_t> work_table(3 * capacity, 0);
  const BbdFit fit = compute_beta_binomial_fit(10, x, n, weights, proportions, work_table, capacity, 9, threshold);
  EXPECT_EQ(fit.estimates.mle_error_code, mle_converged);
  EXPECT_EQ(fit.iterations, 1);
  EXPECT_NEAR(fit.estimates.p, 0.279605, 5e-7);
}

}  // namespace
}  // namespace quillmere
