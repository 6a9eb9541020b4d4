#include "fittool/intervals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/tools/roots.hpp>
#include <boost/math/tools/toms748_solve.hpp>

namespace quillmere::fittool {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Interval ends to about 1e-12 relative: well inside what any comparison asks, few evaluations more.
constexpr int end_bits = 40;
constexpr std::uintmax_t root_evaluation_limit = 100;
// Outward steps while bracketing an end; each doubles the distance from the estimate.
constexpr int bracket_step_limit = 2000;
// Beyond this theta the terms p + j theta no longer hold p to useful precision; an upper end not
// reached by then is taken as never reached.
constexpr double theta_search_limit = 1e12;

// The root of f between inside (f = f_inside < 0 there) and the first of first, advance(first), ...
// where f > 0; bound when f stays below 0 all the way (advance returns the bound, or stops moving).
template <class F, class Advance>
double interval_end(F& f, double inside, double f_inside, double first, Advance advance, double bound) {
  double a = inside;
  double fa = f_inside;
  double b = first;
  double fb = 0.0;
  for (int step = 0;; ++step) {
    if (step == bracket_step_limit || b == bound) return bound;
    fb = f(b);
    if (fb > 0.0) break;
    a = b;
    fa = fb;
    const double next = advance(b);
    if (next == b) return bound;
    b = next;
  }
  if (fa == 0.0) return a;
  std::uintmax_t evaluations = root_evaluation_limit;
  const auto range = boost::math::tools::toms748_solve(f, std::min(a, b), std::max(a, b), a < b ? fa : fb,
                                                       a < b ? fb : fa,
                                                       boost::math::tools::eps_tolerance<double>(end_bits),
                                                       evaluations);
  return 0.5 * (range.first + range.second);
}

}  // namespace

ProfileIntervals profile_intervals(const Likelihood& likelihood, const MaximumLikelihood& ml, double level,
                                   double se_p, double se_theta) {
  ProfileIntervals intervals;
  const double cut = boost::math::quantile(boost::math::chi_squared_distribution<double>(1.0), level);
  const double l_max = ml.log_likelihood;

  if (ml.status == FitStatus::p_at_boundary) {
    // Every x = 0: the profile of p is N ln(1 - p), reached as theta grows without end (each unit's
    // P(0) rises towards 1 - p); every x = n mirrors it. theta has no information.
    const double end = -std::expm1(-0.5 * cut / static_cast<double>(likelihood.units()));
    intervals.p_low = ml.p == 0.0 ? 0.0 : 1.0 - end;
    intervals.p_high = ml.p == 0.0 ? end : 1.0;
    intervals.theta_low = 0.0;
    intervals.theta_high = infinity;
    return intervals;
  }

  // The profile of p, each maximisation over theta started where the last one ended.
  double theta_here = ml.theta;
  auto p_deviance = [&](double p) {
    if (!std::isfinite(theta_here)) theta_here = not_available;
    return 2.0 * (l_max - likelihood.profile_at_p(p, theta_here)) - cut;
  };
  double p_step = std::sqrt(cut) * se_p;
  if (!(p_step > 0.0)) {
    p_step = std::sqrt(cut * ml.p * (1.0 - ml.p) / static_cast<double>(likelihood.observations()));
  }
  const double p_ml = ml.p;
  const auto towards_zero = [p_ml](double b) { return std::max(2.0 * b - p_ml, 0.25 * b); };
  const auto towards_one = [p_ml](double b) { return std::min(2.0 * b - p_ml, 1.0 - 0.25 * (1.0 - b)); };
  theta_here = ml.theta;
  intervals.p_low = interval_end(p_deviance, p_ml, -cut, towards_zero(p_ml - p_step), towards_zero, 0.0);
  theta_here = ml.theta;
  intervals.p_high = interval_end(p_deviance, p_ml, -cut, towards_one(p_ml + p_step), towards_one, 1.0);

  if (ml.status == FitStatus::theta_not_identifiable) {
    intervals.theta_low = 0.0;
    intervals.theta_high = infinity;
    return intervals;
  }

  // The profile of theta, each maximisation over p started where the last one ended.
  double p_here = ml.p;
  auto theta_deviance = [&](double theta) { return 2.0 * (l_max - likelihood.profile_at_theta(theta, p_here)) - cut; };

  if (ml.status == FitStatus::theta_at_infinity) {
    // The profile rises towards its limit at infinity: the lower end is where it first comes within
    // the cut, looked for upwards from 0.
    intervals.theta_high = infinity;
    const double at_zero = theta_deviance(0.0);
    if (at_zero <= 0.0) {
      intervals.theta_low = 0.0;
      return intervals;
    }
    auto negated = [&](double theta) { return -theta_deviance(theta); };
    p_here = ml.p;
    intervals.theta_low = interval_end(negated, 0.0, -at_zero, 1.0, [](double b) { return 4.0 * b; }, infinity);
    return intervals;
  }

  const double theta_ml = ml.theta;
  double theta_step = std::sqrt(cut) * se_theta;
  if (!(theta_step > 0.0)) {
    // No standard error at theta = 0: the curvature of ln L in theta there gives the scale.
    std::array<double, 2> g{};
    std::array<double, 3> h{};
    likelihood.derivatives(ml.p, theta_ml, g, h);
    theta_step = h[2] < 0.0 ? std::sqrt(cut / -h[2]) : 0.1;
  }
  p_here = ml.p;
  if (theta_ml == 0.0 || theta_deviance(0.0) <= 0.0) {
    intervals.theta_low = 0.0;
  } else {
    p_here = ml.p;
    const auto down = [theta_ml](double b) { return std::max(2.0 * b - theta_ml, 0.25 * b); };
    const double first = down(theta_ml - theta_step);
    // f(0) > 0 is known: the bracket closes at 0 once the steps come near it.
    const auto down_to_zero = [&](double b) { return b < 1e-6 * theta_ml ? 0.0 : down(b); };
    intervals.theta_low = interval_end(theta_deviance, theta_ml, -cut, first, down_to_zero, -1.0);
  }
  p_here = ml.p;
  const auto up = [theta_ml](double b) { return std::min(2.0 * b - theta_ml, theta_search_limit); };
  intervals.theta_high = interval_end(theta_deviance, theta_ml, -cut, theta_ml + theta_step, up, infinity);
  return intervals;
}

ThetaProfile theta_profile(const Likelihood& likelihood, const MaximumLikelihood& ml, double theta_end,
                           std::int32_t points) {
  ThetaProfile profile;
  if (points < 2 || !(theta_end > 0.0) || !std::isfinite(theta_end)) return profile;
  profile.theta.reserve(static_cast<std::size_t>(points));
  profile.deviance.reserve(static_cast<std::size_t>(points));
  double p = ml.p;
  for (std::int32_t i = 0; i < points; ++i) {
    const double theta = theta_end * static_cast<double>(i) / static_cast<double>(points - 1);
    const double deviance = 2.0 * (ml.log_likelihood - likelihood.profile_at_theta(theta, p));
    profile.theta.push_back(theta);
    profile.deviance.push_back(std::max(deviance, 0.0));
  }
  return profile;
}

}  // namespace quillmere::fittool
