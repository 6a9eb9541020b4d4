#include "estimate/fit.h"

#include <array>
#include <cmath>

#include "estimate/moments.h"
#include "estimate/tail_counts.h"

namespace quillmere {

namespace {

constexpr double initial_step_limit = static_cast<double>(0.01f);
// How close the moment estimate of theta must come to its bound to count as lying on it.
constexpr double theta_bound_tolerance = static_cast<double>(1.0e-5f);
// Below this the curvature along the gradient, or a gradient component, counts as zero.
constexpr double gradient_zero_threshold = static_cast<double>(1.0e-6f);
// Below this the theta component of the gradient gives an axis step no theta move.
constexpr double axis_theta_gradient_threshold = static_cast<double>(1.0e-5f);
// Where a trial p that left (0, 1) is put back.
constexpr double trial_p_floor = static_cast<double>(1.0e-4f);
constexpr double trial_p_ceiling = static_cast<double>(0.9999f);
// More axis steps than this end the fit.
constexpr std::int32_t axis_step_limit = 10;

// The data set's tail counts with the routines that evaluate the likelihood from them.
struct Likelihood {
  std::span<const std::int32_t> table;
  std::int32_t class_capacity;
  const std::array<std::int32_t, 3>& column_max;

  double at(double p, double theta) const {
    double value = 0.0;
    evaluate_log_likelihood(p, theta, table, class_capacity, column_max, value);
    return value;
  }
  void derivatives(double p, double theta, std::span<const std::int32_t> signs, std::span<double> result) const {
    evaluate_derivatives(p, theta, table, class_capacity, column_max, static_cast<std::int32_t>(result.size()),
                         signs, result);
  }
};

// Puts a trial point that left the ranges of an axis step back inside them.
void clamp_trial_point(double& p, double& theta) {
  if (p <= 0.0) p = trial_p_floor;
  if (p >= 1.0) p = trial_p_ceiling;
  if (theta < 0.0) theta = 0.0;
  if (theta > theta_upper_bound) theta = theta_upper_bound;
}

// Units the moment estimation cannot use: one of size 0, or all of size 1 (no pairs within a unit).
bool unusable_sizes(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count) {
  bool all_of_size_one = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(unit_count); ++i) {
    if (unit_sizes[i] == 0) return true;
    if (unit_sizes[i] != 1) all_of_size_one = false;
  }
  return all_of_size_one;
}

}  // namespace

BbdFit compute_beta_binomial_fit(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                                 std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                                 std::span<double> unit_proportions, std::span<std::int32_t> work_table,
                                 std::int32_t class_capacity, std::int32_t iteration_limit,
                                 double convergence_threshold) {
  BbdFit fit;
  BbdEstimates& estimates = fit.estimates;
  std::int32_t& iterations = fit.iterations;
  bool converged = false;
  double step_p = initial_step_limit;
  double step_theta = initial_step_limit;

  std::array<std::int32_t, 3> column_max{};
  std::int32_t code = mle_converged;
  build_tail_counts(unit_count, affected_counts, unit_sizes, work_table, class_capacity, column_max, code);
  if (code == mle_converged && unusable_sizes(unit_sizes, unit_count)) code = mle_unusable_sizes;
  if (code != mle_converged) {
    estimates.mle_error_code = code;
    return fit;
  }
  const Likelihood likelihood{work_table, class_capacity, column_max};

  double se_p = -1.0;
  double se_theta = -1.0;
  std::int32_t axis_step_count = 0;

  double p = 0.0;
  double theta = 0.0;
  estimate_moments(unit_count, affected_counts, unit_sizes, unit_sizes_real, unit_proportions, theta_upper_bound, p,
                   theta);
  estimates.moment_p = p;
  estimates.moment_theta = theta;

  bool at_boundary = std::fabs(theta - theta_upper_bound) < theta_bound_tolerance;
  while (!at_boundary) {
    if (iterations > iteration_limit) {
      code = mle_iteration_limit;
      break;
    }
    std::array<double, 2> gradient{};
    std::array<double, 3> hessian{};
    std::array<double, 4> third{};
    likelihood.derivatives(p, theta, derivative_signs_order1, gradient);
    likelihood.derivatives(p, theta, derivative_signs_order2, hessian);
    likelihood.derivatives(p, theta, derivative_signs_order3, third);
    const double g_p = gradient[0];
    const double g_theta = gradient[1];
    const double h_pp = hessian[0];
    const double h_ptheta = hessian[1];
    const double h_thetatheta = hessian[2];
    const double det = h_pp * h_thetatheta - h_ptheta * h_ptheta;

    if (!(h_pp < 0.0 && det > 0.0)) {
      // Axis step: the second derivatives are not negative definite, so Newton's step in p alone,
      // with a fixed move of theta uphill.
      ++axis_step_count;
      double p_trial = p - g_p / h_pp;
      double theta_trial = theta;
      if (std::fabs(g_theta) > axis_theta_gradient_threshold) theta_trial = theta + std::copysign(step_theta, g_theta);
      clamp_trial_point(p_trial, theta_trial);
      const double now = likelihood.at(p, theta);
      const double trial = likelihood.at(p_trial, theta_trial);
      if (axis_step_count > axis_step_limit || trial <= now) {
        code = mle_no_increase;
        break;
      }
      ++iterations;
      p = p_trial;
      theta = theta_trial;
      continue;
    }

    double delta_p = (g_theta * h_ptheta - g_p * h_thetatheta) / det;
    double delta_theta = (g_p * h_ptheta - g_theta * h_pp) / det;

    // The Newton map x - H^-1 g has the Jacobian whose column k is -H^-1 (dH/dx_k) delta, delta being
    // Newton's step (the gradient's part cancels against H). With H^-1 = adj(H) / det, adj(H) =
    // ((w, -v), (-v, u)), and dH/dp, dH/dtheta made of the third derivatives, the columns are
    // (c1, d1) / det for p and (c2, d2) / det for theta. A squared Frobenius norm of 1 or more means
    // the map need not contract here, so Newton's step is not trusted.
    const double u = h_pp;
    const double v = h_ptheta;
    const double w = h_thetatheta;
    const double t_ppp = third[0];
    const double t_pptheta = third[1];
    const double t_pthetatheta = third[2];
    const double t_thetathetatheta = third[3];
    const double a1 = v * t_pptheta - w * t_ppp;
    const double a2 = v * t_pthetatheta - w * t_pptheta;
    const double a3 = v * t_thetathetatheta - w * t_pthetatheta;
    const double b1 = v * t_ppp - u * t_pptheta;
    const double b2 = v * t_pptheta - u * t_pthetatheta;
    const double b3 = v * t_pthetatheta - u * t_thetathetatheta;
    const double c1 = delta_p * a1 + delta_theta * a2;
    const double d1 = delta_p * b1 + delta_theta * b2;
    const double c2 = delta_p * a2 + delta_theta * a3;
    const double d2 = delta_p * b2 + delta_theta * b3;
    const double contraction_ratio = (c1 * c1 + d1 * d1 + c2 * c2 + d2 * d2) / (det * det);

    if (contraction_ratio < 1.0) {
      if (std::fabs(delta_p) <= convergence_threshold && std::fabs(delta_theta) <= convergence_threshold) {
        converged = true;
      }
    } else {
      // Gradient step: along the gradient to the maximum of the quadratic model, within step
      // limits that adapt to the steps taken, then halved until the likelihood increases.
      const double q = 2.0 * h_ptheta * g_p * g_theta + h_pp * (g_p * g_p) + h_thetatheta * (g_theta * g_theta);
      if (std::fabs(q) <= gradient_zero_threshold) {
        delta_p = std::fabs(g_p) > gradient_zero_threshold ? std::copysign(step_p, g_p) : 0.0;
        delta_theta = std::fabs(g_theta) > gradient_zero_threshold ? std::copysign(step_theta, g_theta) : 0.0;
      } else {
        const double lambda = -(g_p * g_p + g_theta * g_theta) / q;
        delta_p = lambda * g_p;
        delta_theta = lambda * g_theta;
        if (std::fabs(delta_p) > step_p) delta_p = std::copysign(step_p, delta_p);
        step_p = 2.0 * std::fabs(delta_p);
        if (std::fabs(delta_theta) > step_theta) delta_theta = std::copysign(step_theta, delta_theta);
        step_theta = 2.0 * std::fabs(delta_theta);
      }
      const double now = likelihood.at(p, theta);
      bool increased = false;
      while (true) {
        double p_trial = p + delta_p;
        double theta_trial = theta + delta_theta;
        if (p_trial <= 0.0) p_trial = trial_p_floor;
        if (p_trial >= 1.0) p_trial = trial_p_ceiling;
        delta_p = p_trial - p;
        if (theta_trial < 0.0) theta_trial = 0.0;
        if (theta_trial > theta_upper_bound) theta_trial = theta_upper_bound;
        delta_theta = theta_trial - theta;
        if (likelihood.at(p_trial, theta_trial) > now) {
          increased = true;
          break;
        }
        delta_p = delta_p / 2.0;
        delta_theta = delta_theta / 2.0;
        if (std::fabs(delta_p) <= convergence_threshold && std::fabs(delta_theta) <= convergence_threshold) break;
      }
      if (!increased) {
        code = mle_no_increase;
        break;
      }
    }

    // A Newton or gradient step taken.
    ++iterations;
    const double p_trial = p + delta_p;
    const double theta_trial = theta + delta_theta;
    if (p_trial > 0.0 && p_trial < 1.0 && theta_trial >= 0.0 && theta_trial <= theta_upper_bound) {
      p = p_trial;
      theta = theta_trial;
      if (!converged) continue;
      // The observed information's diagonal at the point before the final step, not its inverse:
      // each is the standard error of one parameter with the other held at its estimate (a
      // conditional one), smaller than the inverse information's whenever p and theta are
      // correlated in the likelihood.
      if (h_pp < 0.0) se_p = std::sqrt(-1.0 / h_pp);
      if (h_thetatheta < 0.0) se_theta = std::sqrt(-1.0 / h_thetatheta);
      break;
    }
    // The step left the parameter space: each parameter that crossed a bound stops on it, the other
    // keeps its value from before the step, even when the step met the convergence test.
    if (p_trial <= 0.0) p = 0.0;
    if (p_trial >= 1.0) p = 1.0;
    if (theta_trial < 0.0) theta = 0.0;
    if (theta_trial > theta_upper_bound) theta = theta_upper_bound;
    at_boundary = true;
  }
  if (at_boundary) code = mle_boundary;
  fit.at_boundary = at_boundary;

  estimates.p = p;
  estimates.theta = theta;
  estimates.se_p = se_p;
  estimates.se_theta = se_theta;
  estimates.bbd_log_likelihood = likelihood.at(p, theta);
  estimates.mle_error_code = code;
  return fit;
}

}  // namespace quillmere
