#pragma once
// The beta-binomial likelihood of one data set in double precision, from the sums of its columns
// (likelihood_sums.h: tail counts, or per distinct value where that pays), and its maximisation to
// full precision: over both parameters, or over one with the other
// fixed (the profiles behind the intervals and the comparisons across data sets).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fittool/analysis/likelihood_sums.h"
#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// Where a maximisation ended.
struct MaximumLikelihood {
  double p = not_available;
  double theta = not_available;           // +infinity for theta_at_infinity
  double log_likelihood = not_available;  // constant sum ln C(n_i, x_i) included
  std::int64_t iterations = 0;
  // converged, theta_at_zero, theta_at_infinity, theta_not_identifiable, p_at_boundary or
  // not_converged; rejected for fewer than 2 units.
  FitStatus status = FitStatus::not_converged;
};

// Convergence of the maximisations: Newton steps relative to the parameter (p against min(p, 1 - p),
// theta against theta) and the gradient scaled the same way, relative to |ln L|.
inline constexpr double relative_step_tolerance = 1e-10;
inline constexpr double relative_gradient_tolerance = 1e-10;
inline constexpr std::int64_t iteration_budget = 200;
// A theta-gradient at theta = 0 below this share of the sums it is the difference of is rounding,
// not a rise (the kernel's sums over up to 10,000 rows err by far less than 1e-12 of their size).
inline constexpr double zero_gradient_tolerance = 1e-12;
// The profiles stop after a Newton step of this relative size: Newton's error after it is of order
// its square, far below what the maximisation leaves.
inline constexpr double profile_step_tolerance = 1e-6;

// What a profile's maximisation gives besides its value, for the root finding on it: the derivative of
// the profile in the fixed parameter (d ln L / d fixed at the maximum, by the envelope theorem) and
// the derivative of the maximising free parameter in the fixed one (-h_cross / h_free, by the
// implicit function theorem); both from the last derivatives taken, corrected to first order for the
// last step. NaN where they do not exist.
struct ProfilePoint {
  double slope = not_available;
  double drift = not_available;
};

class Likelihood {
 public:
  // The likelihood of the units of the rows (0 <= x <= n, n >= 1, count >= 1, at least one row),
  // which it merges into distinct (x, n); storage is sized from the distinct rows and the largest n.
  // Threads may share one Likelihood: every member below is const and keeps nothing.
  // form chooses the columns' form (by per_value_form_pays unless a test asks for one).
  explicit Likelihood(UnitRowSpan rows, SumForm form = SumForm::automatic);

  // ln L(p, theta) with the constant included, for 0 <= p <= 1 and theta >= 0 (minus infinity where the
  // data are impossible). theta = +infinity gives the limit, every unit all or nothing.
  double log_likelihood(double p, double theta) const;
  // Whether ln L at theta is summed as ratios in which the parts of order n ln n that cancel between
  // the likelihood's terms and its constant never appear (theta at least 1 / largest n; below, the
  // plain sums and the constant cancel to ln L, which is then known to the constant's rounding).
  bool ratio_form(double theta) const;
  // The constant sum ln C(n_i, x_i).
  double constant() const { return constant_; }
  // First and second derivatives at 0 < p < 1, theta >= 0: gradient {d/dp, d/dtheta}, hessian
  // {d2/dp2, d2/dp dtheta, d2/dtheta2}. Needs has_tail_counts() (NaN otherwise).
  void derivatives(double p, double theta, std::array<double, 2>& gradient, std::array<double, 3>& hessian) const;
  // The gradient alone.
  void gradient(double p, double theta, std::array<double, 2>& gradient) const;

  // The maximum over 0 <= p <= 1, theta >= 0, started from (p_start, theta_start) when given. Where
  // Newton's method does not converge from that start it is tried from the default start (p = sum x /
  // sum n, theta from the pairs within units), then from the best theta at that p; not_converged only
  // when none of them converges, with the attempt of highest ln L and the iterations of all.
  MaximumLikelihood maximise(double p_start = not_available, double theta_start = not_available) const;
  // The maximum over theta >= 0 with p fixed (0 < p < 1); theta gets the maximising theta (+infinity
  // where the likelihood rises in theta to its limit). A finite theta > 0 on entry is the start. point,
  // when given, gets the profile's slope in p and the drift of the maximising theta with p.
  double profile_at_p(double p, double& theta, ProfilePoint* point = nullptr) const;
  // The maximum over 0 < p < 1 with theta fixed (theta >= 0, or +infinity); p gets the maximising p. A
  // p in (0, 1) on entry is the start. point as for profile_at_p, in theta. step_tolerance is the
  // relative Newton step after which it stops (a figure's points may take a larger one).
  double profile_at_theta(double theta, double& p, ProfilePoint* point = nullptr,
                          double step_tolerance = profile_step_tolerance) const;

  std::int64_t units() const { return units_; }
  std::int64_t affected() const { return affected_; }
  std::int64_t observations() const { return observations_; }
  std::int32_t largest_size() const { return class_capacity_; }
  // The binomial ML p = sum x / sum n.
  double binomial_p() const {
    return static_cast<double>(affected_) / static_cast<double>(observations_);
  }

  // The shape of the data that decides how the maximum is reached.
  bool has_tail_counts() const { return has_tail_counts_; }  // at least 2 units, some x > 0, some x < n
  bool all_unaffected() const { return affected_ == 0; }
  bool all_affected() const { return affected_ == observations_; }
  bool all_of_size_one() const { return all_of_size_one_; }
  // Every unit has x = 0 or x = n and some unit has n >= 2: the likelihood rises in theta towards its
  // limit at theta = infinity.
  bool all_or_nothing() const { return all_or_nothing_ && !all_of_size_one_; }

 private:
  // Newton's method, safeguarded by a line search, from (p, theta) inside the parameter space.
  MaximumLikelihood climb(double p, double theta) const;
  // Whether (p, theta), of ln L - constant = value, is a maximum to the rounding of the likelihood.
  bool at_rounding_limit(double p, double theta, double value) const;
  // ln L with its constant, from the columns (has_tail_counts()).
  double kernel_log_likelihood(double p, double theta) const;
  double direct_log_likelihood(double p, double theta) const;
  double limit_log_likelihood(double p) const;
  // Whether ln L rises from theta = 0 at p, given the theta-gradient there.
  bool rises_from_zero(double p, double theta_gradient) const;


  // x, n - x and n of the units, with bases p, 1 - p and 1.
  std::array<LikelihoodColumn, 3> columns_;
  std::int32_t class_capacity_ = 0;
  double constant_ = 0.0;
  std::int64_t units_ = 0;
  std::int64_t affected_ = 0;
  std::int64_t observations_ = 0;
  std::int64_t units_all_affected_ = 0;    // units with x = n
  std::int64_t units_all_unaffected_ = 0;  // units with x = 0
  bool has_tail_counts_ = false;
  bool all_of_size_one_ = true;
  bool all_or_nothing_ = true;
  // Halves of sum x (x - 1), sum (n - x)(n - x - 1) and sum n (n - 1): the pairs within units.
  double affected_pairs_ = 0.0;
  double unaffected_pairs_ = 0.0;
  double pairs_ = 0.0;
  double pairs_theta_ = not_available;  // the default start for theta, from pairs within units
  // The distinct (x, n) with their numbers of units, in order of x and then n.
  std::vector<UnitRow> groups_;
};

}  // namespace quillmere::fittool
