#pragma once
// Every tail probability and quantile of the data tool, under one Boost.Math error policy: where the
// library would throw (an argument outside the distribution's domain, a pole), the value is NaN, which
// the tables write as NA; an overflow gives infinity and an underflow 0. So no statistic can end a run
// or a worker thread with an exception. Arguments the tool gives are always valid today; the policy
// is what keeps a future path from ending the run. Precision is the library's default (double,
// evaluated internally in long double).

#include <boost/math/policies/policy.hpp>

namespace quillmere::fittool {

using ProbabilityPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>>;

// P(X >= statistic) for X chi-square with df degrees of freedom (df > 0). A statistic far below a large
// df (units all with one proportion give 0) overflows the library's evaluation, where the answer is 1
// to double precision (by the Chernoff bound the lower tail is at most exp(-df/2 (t - 1 - ln t)) with
// t = statistic/df, below exp(-0.318 df) for t <= 1/4, under half an ulp of 1 once df >= 120): the
// policy gives 1 there. A value that overflow leaves outside [0, 1] is NaN.
double chi_square_upper_tail(double statistic, double df);

// The quantile of chi-square with df degrees of freedom at probability (0 < probability < 1).
double chi_square_quantile(double probability, double df);

// P(Z >= z) for Z standard normal.
double normal_upper_tail(double z);

}  // namespace quillmere::fittool
