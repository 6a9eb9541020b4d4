#pragma once
// Profile-likelihood confidence intervals for p and theta, and the profile of theta for figures.

#include <cstdint>

#include "fittool/analysis/likelihood.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

struct ProfileIntervals {
  double p_low = not_available;
  double p_high = not_available;
  double theta_low = not_available;
  double theta_high = not_available;  // +infinity when the profile never reaches the cut
};

// Every v with 2 (l_max - l_profile(v)) <= the chi-square (1 df) quantile at level, for p and for
// theta, about the maximum ml (any status but rejected and not_converged). se_p and se_theta, when
// finite, give the first guesses of the ends.
ProfileIntervals profile_intervals(const Likelihood& likelihood, const MaximumLikelihood& ml, double level,
                                   double se_p, double se_theta);

// The deviance 2 (l_max - l_profile(theta)) at about points values of theta, in increasing order, for
// the figure's smooth curve: spread by what the interval [theta_low, theta_high] (at the chi-square
// quantile cut) foretells of the profile's shape, from where the deviance is about 4 cut, or from 0, to
// a quarter beyond the upper end (to 3 theta_ml where the end is never reached). The maximum itself
// and the ends are not among them: the figure has them exactly.
ThetaProfile theta_profile(const Likelihood& likelihood, const MaximumLikelihood& ml, double theta_low,
                           double theta_high, double cut, std::int32_t points);

}  // namespace quillmere::fittool
