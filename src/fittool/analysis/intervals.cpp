#include "fittool/analysis/intervals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/math/tools/roots.hpp>
#include <boost/math/tools/toms748_solve.hpp>

#include "fittool/analysis/probabilities.h"

namespace quillmere::fittool {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// Interval ends to 36 bits, about 1e-11 relative: well inside what any comparison asks, few
// evaluations more.
constexpr int end_bits = 36;
// The signed root of the deviance counts as on its target within this many standard errors, or
// within the rounding of the deviance where that is larger (deviance_rounding).
constexpr double root_tolerance = 1e-10;
constexpr std::uintmax_t newton_iteration_limit = 30;
// Newton has settled when its last evaluation was this close to the target and it stopped on its step.
constexpr double newton_settled = 1e-6;
constexpr std::uintmax_t root_evaluation_limit = 100;
constexpr int bracket_step_limit = 200;
// Beyond this theta the terms p + j theta no longer hold p to useful precision; an upper end not
// reached by then is taken as never reached.
constexpr double theta_search_limit = 1e12;

// The signed root of the deviance, sqrt(2 (l_max - l_profile(v))), is close to linear in v, so
// the end where it reaches sqrt(cut) is found first by Newton's method on it (Boost's
// newton_raphson_iterate, kept between the estimate and the bound), the profile's slope coming with
// its value. Where Newton does not settle, the end is bracketed by steps outward and found by TOMS 748
// (Alefeld, Potra and Shi 1995). bound_evaluable says whether the deviance may be taken at the bound
// itself (at theta = 0 or the theta search limit, not at p = 0 or 1). Gives bound when the deviance
// stays below the cut.
template <class Deviance>
double interval_end(Deviance& deviance, double estimate, double first, double bound, bool bound_evaluable,
                    double cut, double rounding) {
  const double root_cut = std::sqrt(cut);
  // d = r^2 rounded by rounding moves r by rounding / (2 r): below that the root cannot be told apart.
  const double tolerance = std::max(root_tolerance, rounding / (2.0 * root_cut));
  const auto within = [&](double v) {
    return (bound - v) * (bound - estimate) > 0.0 && (v - estimate) * (bound - estimate) > 0.0;
  };
  // The signed root less its target: 0 once it is within tolerance, where the end is known to
  // tolerance standard errors.
  double last_value = not_available;
  auto f = [&](double v) {
    double slope = not_available;
    const double d = std::max(deviance(v, slope), 0.0);
    const double r = std::sqrt(d);
    last_value = r - root_cut;
    if (std::fabs(last_value) <= tolerance) last_value = 0.0;
    return std::make_pair(last_value, 0.5 * slope / r);
  };

  const double start = within(first) ? first : estimate + 0.5 * (bound - estimate);
  const double near_bound = bound_evaluable ? bound : estimate + (1.0 - 1e-12) * (bound - estimate);
  std::uintmax_t iterations = newton_iteration_limit;
  double newton_end = not_available;
  try {
    newton_end = boost::math::tools::newton_raphson_iterate(f, start, std::min(estimate, near_bound),
                                                            std::max(estimate, near_bound), end_bits, iterations);
  } catch (const boost::math::evaluation_error&) {
    // Boost's verdict that no root lies in the range: the bracketing below decides.
  }
  // Newton's last step is far smaller than its last error, so the end lies much closer than that.
  if (within(newton_end) && iterations < newton_iteration_limit && std::fabs(last_value) <= newton_settled) {
    return newton_end;
  }

  const auto value = [&](double v) { return f(v).first; };
  double a = estimate;
  double fa = -root_cut;
  double b = start;
  double fb = 0.0;
  for (int step = 0;; ++step) {
    if (step == bracket_step_limit) return bound;
    fb = value(b);
    if (fb >= 0.0) break;
    a = b;
    fa = fb;
    if (b == bound) return bound;
    const double doubled = 2.0 * b - estimate;
    if (within(doubled)) {
      b = doubled;
    } else {
      b = bound_evaluable ? bound : b + 0.75 * (bound - b);
    }
  }
  if (fb == 0.0) return b;
  std::uintmax_t evaluations = root_evaluation_limit;
  const bool rising = a < b;
  const auto range = boost::math::tools::toms748_solve(value, rising ? a : b, rising ? b : a, rising ? fa : fb,
                                                       rising ? fb : fa,
                                                       boost::math::tools::eps_tolerance<double>(end_bits),
                                                       evaluations);
  return 0.5 * (range.first + range.second);
}

}  // namespace

ProfileIntervals profile_intervals(const Likelihood& likelihood, const MaximumLikelihood& ml, double level,
                                   double se_p, double se_theta) {
  ProfileIntervals intervals;
  const double cut = chi_square_quantile(level, 1.0);
  const double l_max = ml.log_likelihood;
  // The absolute rounding of a deviance 2 (l_max - l): a few units in the last place of the sums that
  // ln L is formed from, of the size of ln L where it is summed as ratios, and of the constant (of
  // order n ln n) where the plain sums and the constant cancel to it.
  const double magnitude =
      std::max(1.0, std::fabs(l_max)) + (likelihood.ratio_form(ml.theta) ? 0.0 : 2.0 * std::fabs(likelihood.constant()));
  const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * magnitude;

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

  // The profile of p, each maximisation over theta started where the last one ended, moved along
  // the drift of the maximising theta.
  std::array<double, 2> g_ml{};
  std::array<double, 3> h_ml{};
  likelihood.derivatives(ml.p, std::isfinite(ml.theta) ? ml.theta : 0.0, g_ml, h_ml);
  struct Warm {
    double at;     // the fixed parameter of the last maximisation
    double free;   // its maximising free parameter
    double drift;  // d free / d fixed there
    double start(double v) const {
      const double guess = free + drift * (v - at);
      return std::isfinite(guess) && guess > 0.0 ? guess : free;
    }
  };
  const Warm p_origin{ml.p, ml.theta, h_ml[2] < 0.0 ? -h_ml[1] / h_ml[2] : 0.0};
  Warm p_warm = p_origin;
  auto p_deviance = [&](double p, double& slope) {
    double theta = std::isfinite(p_warm.free) ? p_warm.start(p) : not_available;
    ProfilePoint point;
    const double profile = likelihood.profile_at_p(p, theta, &point);
    if (std::isfinite(theta) && std::isfinite(point.drift)) p_warm = Warm{p, theta, point.drift};
    slope = -2.0 * point.slope;
    return 2.0 * (l_max - profile);
  };
  double p_step = std::sqrt(cut) * se_p;
  if (!(p_step > 0.0)) {
    p_step = std::sqrt(cut * ml.p * (1.0 - ml.p) / static_cast<double>(likelihood.observations()));
  }
  intervals.p_low = interval_end(p_deviance, ml.p, ml.p - p_step, 0.0, false, cut, rounding);
  p_warm = p_origin;
  intervals.p_high = interval_end(p_deviance, ml.p, ml.p + p_step, 1.0, false, cut, rounding);

  if (ml.status == FitStatus::theta_not_identifiable) {
    intervals.theta_low = 0.0;
    intervals.theta_high = infinity;
    return intervals;
  }

  // The profile of theta, each maximisation over p started where the last one ended, moved along
  // the drift of the maximising p (a start outside (0, 1) falls back to the last p).
  const Warm theta_origin{std::isfinite(ml.theta) ? ml.theta : 0.0, ml.p, h_ml[0] < 0.0 ? -h_ml[1] / h_ml[0] : 0.0};
  Warm theta_warm = theta_origin;
  auto theta_deviance = [&](double theta, double& slope) {
    double p = theta_warm.start(theta);
    if (p >= 1.0) p = theta_warm.free;
    ProfilePoint point;
    const double profile = likelihood.profile_at_theta(theta, p, &point);
    if (p > 0.0 && p < 1.0 && std::isfinite(point.drift)) theta_warm = Warm{theta, p, point.drift};
    slope = -2.0 * point.slope;
    return 2.0 * (l_max - profile);
  };
  double unused_slope = 0.0;

  if (ml.status == FitStatus::theta_at_infinity) {
    // The profile rises towards its limit at infinity: the lower end is where it first comes within
    // the cut, looked for upwards from 0 by steps of 4 times.
    intervals.theta_high = infinity;
    double a = 0.0;
    double fa = theta_deviance(0.0, unused_slope) - cut;
    if (fa <= 0.0) {
      intervals.theta_low = 0.0;
      return intervals;
    }
    double b = 1.0;
    double fb = theta_deviance(b, unused_slope) - cut;
    for (int step = 0; fb > 0.0 && step < bracket_step_limit && b < theta_search_limit; ++step) {
      a = b;
      fa = fb;
      b *= 4.0;
      fb = theta_deviance(b, unused_slope) - cut;
    }
    if (fb > 0.0) {
      intervals.theta_low = infinity;
      return intervals;
    }
    auto f = [&](double theta) { return theta_deviance(theta, unused_slope) - cut; };
    std::uintmax_t evaluations = root_evaluation_limit;
    const auto range =
        boost::math::tools::toms748_solve(f, a, b, fa, fb, boost::math::tools::eps_tolerance<double>(end_bits), evaluations);
    intervals.theta_low = 0.5 * (range.first + range.second);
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
  if (theta_ml > 0.0 && std::isfinite(se_theta)) {
    // In u = ln theta the profile is closer to quadratic (theta's is skewed to the right), and the
    // delta method's ln theta -+ z se / theta are close first guesses.
    auto log_deviance = [&](double u, double& slope) {
      const double theta = std::exp(u);
      const double d = theta_deviance(theta, slope);
      slope *= theta;
      return d;
    };
    const double u_ml = std::log(theta_ml);
    const double u_step = theta_step / theta_ml;
    // theta_ml e^-50 stands for 0: the profile there and at 0 agree to far below the cut's precision.
    const double u_floor = u_ml - 50.0;
    theta_warm = theta_origin;
    if (theta_ml <= theta_step && theta_deviance(0.0, unused_slope) <= cut) {
      // Where the Wald interval reaches 0, the profile at 0 is asked first.
      intervals.theta_low = 0.0;
    } else {
      theta_warm = theta_origin;
      const double u_low = interval_end(log_deviance, u_ml, u_ml - u_step, u_floor, true, cut, rounding);
      intervals.theta_low = u_low == u_floor ? 0.0 : std::exp(u_low);
    }
    theta_warm = theta_origin;
    const double u_limit = std::log(theta_search_limit);
    const double u_high = interval_end(log_deviance, u_ml, u_ml + u_step, u_limit, true, cut, rounding);
    intervals.theta_high = u_high == u_limit ? infinity : std::exp(u_high);
    return intervals;
  }
  // theta at 0: the interval starts there.
  intervals.theta_low = 0.0;
  theta_warm = theta_origin;
  intervals.theta_high = interval_end(theta_deviance, theta_ml, theta_ml + theta_step, theta_search_limit, true, cut, rounding);
  if (intervals.theta_high == theta_search_limit) intervals.theta_high = infinity;
  return intervals;
}

namespace {

// Where the figure's profile points go. The signed root of the deviance, r = +-sqrt(2 (l_max -
// l_profile)), is close to linear in ln theta, and the interval's ends are where it is +-sqrt(cut):
// points equally spaced in s, r / sqrt(cut) as the ends foretell it (s = -1 at the lower end, 0 at
// the maximum, 1 at the upper end), give the curve about as many points per unit of deviance where it
// is steep as where it is flat, and none far above the figure's frame. The curve reaches from s = -2
// (about four cut-offs, above the frame's top) to a quarter beyond the upper end. Where the interval
// starts at 0 the lower side is linear in theta down to 0; with theta at 0 the deviance rises about
// linearly from 0, so theta goes as s squared.
struct ProfilePlacement {
  double theta_ml = 0.0;
  double low = 0.0;
  double high = 0.0;
  bool log_lower = false;   // the lower side in ln theta (the lower end is above 0)
  bool reached = false;     // the upper end is finite
  double s_begin = 0.0;
  double s_end = 1.0;

  double theta(double s) const {
    if (theta_ml == 0.0) return (reached ? high : 1.0) * s * s;
    if (s < 0.0) return log_lower ? theta_ml * std::pow(theta_ml / low, s) : theta_ml * (1.0 + s);
    return theta_ml * std::pow(reached ? high / theta_ml : 3.0, s);
  }
};

// Beyond the upper end the profile for figures reaches this far (as a factor of the end).
constexpr double profile_margin = 1.25;
// Points kept at most below the first, where the lower side turns out flatter than foretold.
constexpr int profile_extensions = 4;
// A figure's point stops after a Newton step of this relative size: p is then within about its
// square, and the deviance, quadratic in p's error about the maximum, within far less than a pixel
// (the interval's ends, drawn exactly, come from the full maximisation).
constexpr double figure_step_tolerance = 1e-3;

}  // namespace

ThetaProfile theta_profile(const Likelihood& likelihood, const MaximumLikelihood& ml, double theta_low,
                           double theta_high, double cut, std::int32_t points) {
  ThetaProfile profile;
  const double theta_ml = ml.theta;
  if (points < 3 || !(theta_ml >= 0.0) || !std::isfinite(theta_ml) || !(cut > 0.0)) return profile;
  ProfilePlacement place;
  place.theta_ml = theta_ml;
  place.low = theta_low;
  place.high = theta_high;
  place.reached = std::isfinite(theta_high) && theta_high > theta_ml;
  const bool have_low = theta_low >= 0.0 && theta_low < theta_ml;
  if (theta_ml == 0.0) {
    place.s_begin = 0.0;
    place.s_end = place.reached ? std::sqrt(profile_margin) : 1.0;
  } else {
    place.log_lower = have_low && theta_low > 0.0;
    place.s_begin = place.log_lower ? -2.0 : -1.0;
    place.s_end = place.reached ? 1.0 + std::log(profile_margin) / std::log(theta_high / theta_ml) : 1.0;
  }

  // Each maximisation over p starts where the last one ended, moved along the drift of the maximising
  // p (from the maximum's own derivatives for the first point), which leaves Newton a step or two.
  struct Warm {
    double at;
    double p;
    double drift;
  };
  Warm origin{theta_ml, ml.p, 0.0};
  {
    std::array<double, 2> g{};
    std::array<double, 3> h{};
    likelihood.derivatives(ml.p, theta_ml, g, h);
    if (h[0] < 0.0 && std::isfinite(h[1])) origin.drift = -h[1] / h[0];
  }
  const auto deviance_at = [&](double theta, Warm& warm) {
    double p = warm.p + warm.drift * (theta - warm.at);
    if (!(p > 0.0 && p < 1.0)) p = warm.p;
    ProfilePoint point;
    const double deviance =
        2.0 * (ml.log_likelihood - likelihood.profile_at_theta(theta, p, &point, figure_step_tolerance));
    if (p > 0.0 && p < 1.0) warm = Warm{theta, p, std::isfinite(point.drift) ? point.drift : 0.0};
    return std::max(deviance, 0.0);
  };

  profile.theta.reserve(static_cast<std::size_t>(points + profile_extensions));
  profile.deviance.reserve(static_cast<std::size_t>(points + profile_extensions));
  Warm warm = origin;
  for (std::int32_t i = 0; i < points; ++i) {
    const double s = place.s_begin + (place.s_end - place.s_begin) * static_cast<double>(i) / static_cast<double>(points - 1);
    const double theta = i == 0 && place.s_begin == -1.0 && !place.log_lower ? 0.0 : place.theta(s);
    profile.theta.push_back(theta);
    profile.deviance.push_back(deviance_at(theta, warm));
    if (i == 0) origin = warm;
  }
  // A lower side flatter than foretold: further points below the first, a step of the same size in
  // ln theta each, until the curve is above the frame or at theta = 0.
  if (place.log_lower) {
    const double step = std::max(0.5, (place.s_end - place.s_begin) / static_cast<double>(points - 1));
    std::vector<double> below_theta;
    std::vector<double> below_deviance;
    warm = origin;
    double theta = profile.theta.front();
    double deviance = profile.deviance.front();
    double s = place.s_begin;
    for (int k = 0; k < profile_extensions && theta > 0.0 && deviance < 4.0 * cut; ++k) {
      s -= step;
      theta = place.theta(s);
      if (theta < 0.05 * theta_ml) theta = 0.0;
      deviance = deviance_at(theta, warm);
      below_theta.push_back(theta);
      below_deviance.push_back(deviance);
    }
    profile.theta.insert(profile.theta.begin(), below_theta.rbegin(), below_theta.rend());
    profile.deviance.insert(profile.deviance.begin(), below_deviance.rbegin(), below_deviance.rend());
  }
  return profile;
}

}  // namespace quillmere::fittool
