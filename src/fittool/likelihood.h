#pragma once
// The beta-binomial likelihood of one data set in double precision, evaluated by the shared tail-count
// kernels, and its maximisation to full precision: over both parameters, or over one with the other
// fixed (the profiles behind the intervals and the comparisons across data sets).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fittool/result.h"

namespace quillmere::fittool {

// Where a maximisation ended.
struct MaximumLikelihood {
  double p = not_available;
  double theta = not_available;
  double log_likelihood = not_available;  // constant sum ln C(n_i, x_i) included
  std::int64_t iterations = 0;
  // converged, theta_at_zero, theta_not_identifiable, p_at_boundary or not_converged.
  FitStatus status = FitStatus::not_converged;
};

class Likelihood {
 public:
  // The tail counts of the units (0 <= x[i] <= n[i], n[i] >= 1, at least one unit); storage is sized
  // from the largest n.
  Likelihood(std::span<const std::int32_t> x, std::span<const std::int32_t> n);

  // ln L(p, theta) with the constant included, for 0 <= p <= 1 and theta >= 0 (minus infinity where the
  // data are impossible).
  double log_likelihood(double p, double theta) const;
  // The constant sum ln C(n_i, x_i).
  double constant() const { return constant_; }
  // First and second derivatives at 0 < p < 1, theta >= 0: gradient {d/dp, d/dtheta}, hessian
  // {d2/dp2, d2/dp dtheta, d2/dtheta2}.
  void derivatives(double p, double theta, std::array<double, 2>& gradient, std::array<double, 3>& hessian) const;

  // The maximum over 0 <= p <= 1, theta >= 0, started from (p_start, theta_start) when given.
  MaximumLikelihood maximise(double p_start = not_available, double theta_start = not_available) const;
  // The maximum over theta >= 0 with p fixed (0 < p < 1); theta gets the maximising theta.
  double profile_at_p(double p, double& theta) const;
  // The maximum over 0 < p < 1 with theta fixed (theta >= 0); p gets the maximising p.
  double profile_at_theta(double theta, double& p) const;

  std::int64_t units() const { return units_; }
  std::int64_t affected() const { return affected_; }
  std::int64_t observations() const { return observations_; }

 private:
  std::vector<std::int32_t> table_;
  std::int32_t class_capacity_ = 0;
  std::array<std::int32_t, 3> column_max_{};
  double constant_ = 0.0;
  std::int64_t units_ = 0;
  std::int64_t affected_ = 0;
  std::int64_t observations_ = 0;
};

}  // namespace quillmere::fittool
