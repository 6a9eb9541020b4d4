#include "fittool/analysis/likelihood.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>

#include "estimate/mle_codes.h"

namespace quillmere::fittool {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A trial step that would leave the parameter space goes this share of the way to the bound.
constexpr double fraction_to_boundary = 0.9;
// Armijo's sufficient-increase constant for the line search.
constexpr double sufficient_increase = 1e-4;
constexpr int halving_limit = 60;
// Below this predicted increase of ln L (relative to |ln L|) a Newton step is at the rounding level
// of the likelihood, which can no longer judge it: it is taken whole.
constexpr double increase_at_rounding = 1e-13;

bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }
bool inside_unit_interval(double v) { return v > 0.0 && v < 1.0; }

// ln C(n, x) by the log-gamma function (Boost's, which keeps no global sign as glibc's lgamma does).
double log_choose(std::int32_t n, std::int32_t x) {
  return boost::math::lgamma(n + 1.0) - boost::math::lgamma(x + 1.0) - boost::math::lgamma(n - x + 1.0);
}

}  // namespace

namespace {

// The distinct (x, n) of the rows with their numbers of units, in order of x and then n. Where the
// sizes are few and small beside the rows (every (x, n) they allow fits in a table of about the rows'
// number), by counting into that table in one pass; otherwise by a sort of a copy of the rows (of
// their x and n alone where every count is 1, as in a file of one unit a row).
std::vector<UnitRow> distinct_rows(UnitRowSpan rows) {
  std::int32_t largest = 0;
  for (const UnitRow& row : rows) largest = std::max(largest, row.n);
  constexpr std::size_t table_floor = std::size_t{1} << 16;
  const std::size_t room = std::max(table_floor, 2 * rows.size());
  std::vector<std::int64_t> offset;
  std::size_t cells = 0;
  if (static_cast<std::size_t>(largest) < room) {
    // each size's counts of x = 0..n at its own offset
    offset.assign(static_cast<std::size_t>(largest) + 1, -1);
    for (const UnitRow& row : rows) {
      std::int64_t& at = offset[static_cast<std::size_t>(row.n)];
      if (at >= 0) continue;
      at = static_cast<std::int64_t>(cells);
      cells += static_cast<std::size_t>(row.n) + 1;
      if (cells > room) break;
    }
  }
  std::vector<UnitRow> groups;
  if (!offset.empty() && cells <= room) {
    std::vector<std::int64_t> counts(cells, 0);
    for (const UnitRow& row : rows) {
      counts[static_cast<std::size_t>(offset[static_cast<std::size_t>(row.n)] + row.x)] += row.count;
    }
    std::vector<std::int32_t> sizes;
    for (std::size_t n = 0; n < offset.size(); ++n) {
      if (offset[n] >= 0) sizes.push_back(static_cast<std::int32_t>(n));
    }
    for (std::int32_t x = 0; x <= largest; ++x) {
      for (const std::int32_t n : sizes) {
        if (x > n) continue;
        const std::int64_t count = counts[static_cast<std::size_t>(offset[static_cast<std::size_t>(n)] + x)];
        if (count > 0) groups.push_back({x, n, count});
      }
    }
    return groups;
  }
  const auto by_x_then_n = [](const auto& a, const auto& b) { return a.x != b.x ? a.x < b.x : a.n < b.n; };
  if (rows.all_counts_one()) {
    std::vector<XOfN> units(rows.units(), rows.units() + rows.size());
    std::sort(units.begin(), units.end(), by_x_then_n);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (i == 0 || units[i - 1].x != units[i].x || units[i - 1].n != units[i].n) ++distinct;
    }
    groups.reserve(distinct);
    for (const XOfN& unit : units) {
      if (!groups.empty() && groups.back().x == unit.x && groups.back().n == unit.n) {
        ++groups.back().count;
      } else {
        groups.push_back({unit.x, unit.n, 1});
      }
    }
    return groups;
  }
  groups.reserve(rows.size());
  for (const UnitRow& row : rows) groups.push_back(row);
  std::sort(groups.begin(), groups.end(), by_x_then_n);
  std::size_t kept = 0;
  for (const UnitRow& row : groups) {
    if (kept > 0 && groups[kept - 1].x == row.x && groups[kept - 1].n == row.n) {
      groups[kept - 1].count += row.count;
    } else {
      groups[kept++] = row;
    }
  }
  groups.resize(kept);
  groups.shrink_to_fit();
  return groups;
}

}  // namespace

Likelihood::Likelihood(UnitRowSpan unit_rows, SumForm form) {
  groups_ = distinct_rows(unit_rows);

  for (const UnitRow& g : groups_) {
    units_ += g.count;
    affected_ += g.count * g.x;
    observations_ += g.count * g.n;
    class_capacity_ = std::max(class_capacity_, g.n);
    if (g.n != 1) all_of_size_one_ = false;
    if (g.x == g.n) {
      units_all_affected_ += g.count;
    } else if (g.x == 0) {
      units_all_unaffected_ += g.count;
    } else {
      all_or_nothing_ = false;
    }
  }

  has_tail_counts_ = units_ >= 2 && units_ <= std::numeric_limits<std::int32_t>::max() && affected_ > 0 &&
                     affected_ < observations_;
  if (has_tail_counts_) {
    // The three columns: x, n - x and n of the units, each by distinct value.
    std::array<std::vector<std::pair<std::int32_t, std::int64_t>>, 3> values;
    for (const UnitRow& g : groups_) {
      const std::array<std::int32_t, 3> v{g.x, g.n - g.x, g.n};
      for (std::size_t col = 0; col < 3; ++col) {
        if (v[col] > 0) values[col].emplace_back(v[col], g.count);
      }
    }
    bool all_tail_counts = true;
    for (std::size_t col = 0; col < 3; ++col) {
      auto& list = values[col];
      std::sort(list.begin(), list.end());
      std::size_t kept_values = 0;
      for (const auto& entry : list) {
        if (kept_values > 0 && list[kept_values - 1].first == entry.first) {
          list[kept_values - 1].second += entry.second;
        } else {
          list[kept_values++] = entry;
        }
      }
      list.resize(kept_values);
      columns_[col] = LikelihoodColumn(list, form);
      all_tail_counts = all_tail_counts && !columns_[col].per_value();
    }
    if (all_tail_counts) {
      // sum ln C(n_i, x_i) = sum_k ln k (#{n_i >= k} - #{x_i >= k} - #{n_i - x_i >= k}), since
      // ln m! = sum_{k <= m} ln k: the tail counts give the constant from one logarithm per row.
      const auto count_at = [&](std::size_t col, std::size_t k) {
        const std::span<const double> w = columns_[col].tail_counts();
        return k <= w.size() ? w[k - 1] : 0.0;
      };
      for (std::size_t k = 2; k <= static_cast<std::size_t>(class_capacity_); ++k) {
        const double weight = count_at(2, k) - count_at(0, k) - count_at(1, k);
        if (weight != 0.0) constant_ += weight * std::log(static_cast<double>(k));
      }
    } else {
      for (const UnitRow& g : groups_) constant_ += static_cast<double>(g.count) * log_choose(g.n, g.x);
    }
    // A start for theta from the pairs within units: sum x (x - 1) / sum n (n - 1) estimates
    // E[pi^2] = p^2 + p (1 - p) rho.
    for (const UnitRow& g : groups_) {
      const double count = static_cast<double>(g.count);
      const double x = g.x;
      const double y = static_cast<double>(g.n) - x;
      const double n = g.n;
      affected_pairs_ += count * (x * (x - 1.0) / 2.0);
      unaffected_pairs_ += count * (y * (y - 1.0) / 2.0);
      pairs_ += count * (n * (n - 1.0) / 2.0);
    }
    const double p = binomial_p();
    const double rho = (affected_pairs_ / pairs_ - p * p) / (p * (1.0 - p));
    if (pairs_ > 0.0 && rho > 0.0 && rho < 1.0) pairs_theta_ = rho / (1.0 - rho);
    return;
  }

  // Data the kernel does not take (one unit, every x = 0 or every x = n) are few in kind: they are
  // evaluated group by group.
  for (const UnitRow& g : groups_) {
    if (g.x != 0 && g.x != g.n) constant_ += static_cast<double>(g.count) * log_choose(g.n, g.x);
  }
}

// Where theta reaches 1 / (largest n) the columns' values are of order n ln n and cancel to ln L:
// ln L is then summed as ratios in which that part never appears, constant included; below, as the
// plain sums and the constant.
bool Likelihood::ratio_form(double theta) const { return theta * static_cast<double>(class_capacity_) >= 1.0; }

double Likelihood::kernel_log_likelihood(double p, double theta) const {
  const SumOrder order = ratio_form(theta) ? SumOrder::ratio_value : SumOrder::value;
  std::array<ColumnSums, 3> sums{};
  columns_[0].sums(p, theta, order, sums[0]);
  columns_[1].sums(1.0 - p, theta, order, sums[1]);
  columns_[2].sums(1.0, theta, order, sums[2]);
  const double value = sums[0].value + sums[1].value - sums[2].value;
  return order == SumOrder::ratio_value ? value : value + constant_;
}

double Likelihood::direct_log_likelihood(double p, double theta) const {
  double value = 0.0;
  for (const UnitRow& g : groups_) {
    double unit = 0.0;
    for (std::int32_t j = 0; j < g.x; ++j) unit += std::log(p + j * theta);
    for (std::int32_t j = 0; j < g.n - g.x; ++j) unit += std::log((1.0 - p) + j * theta);
    for (std::int32_t j = 1; j < g.n; ++j) unit -= std::log1p(j * theta);
    value += static_cast<double>(g.count) * unit;
  }
  return value;
}

// theta -> infinity: a unit is all affected with probability p and all unaffected with 1 - p.
double Likelihood::limit_log_likelihood(double p) const {
  if (!all_or_nothing_) return -infinity;
  double value = 0.0;
  if (units_all_affected_ > 0) value += static_cast<double>(units_all_affected_) * std::log(p);
  if (units_all_unaffected_ > 0) value += static_cast<double>(units_all_unaffected_) * std::log1p(-p);
  return value;
}

double Likelihood::log_likelihood(double p, double theta) const {
  if (std::isinf(theta)) return limit_log_likelihood(p) + constant_;
  if (has_tail_counts_) return kernel_log_likelihood(p, theta);
  return direct_log_likelihood(p, theta) + constant_;
}

void Likelihood::derivatives(double p, double theta, std::array<double, 2>& gradient_out,
                             std::array<double, 3>& hessian) const {
  if (!has_tail_counts_) {
    gradient_out.fill(not_available);
    hessian.fill(not_available);
    return;
  }
  const double q = 1.0 - p;
  std::array<ColumnSums, 3> s{};
  columns_[0].sums(p, theta, SumOrder::derivatives, s[0]);
  columns_[1].sums(q, theta, SumOrder::derivatives, s[1]);
  columns_[2].sums(1.0, theta, SumOrder::derivatives, s[2]);
  const ColumnSums& a = s[0];
  const ColumnSums& u = s[1];
  const ColumnSums& n = s[2];
  gradient_out[0] = a.d1 - u.d1;
  hessian[0] = -a.d2 - u.d2;
  if (ratio_form(theta)) {
    // Where j theta reaches c, j / (c + j theta) is close to 1 / theta, and the sums of the three
    // columns cancel in their parts m / theta: by j / (c + j theta) = (1 - c / (c + j theta)) / theta
    // and sum x + sum (n - x) - sum n = 0 those parts drop out exactly, and the theta-derivatives are
    // formed from the sums of 1 / (c + j theta) and its square alone.
    gradient_out[1] = (-p * a.d1 - q * u.d1 + n.d1) / theta;
    hessian[1] = ((u.d1 - q * u.d2) - (a.d1 - p * a.d2)) / theta;
    hessian[2] = (2.0 * p * a.d1 - p * p * a.d2 + 2.0 * q * u.d1 - q * q * u.d2 - 2.0 * n.d1 + n.d2) / (theta * theta);
  } else {
    gradient_out[1] = a.e1 + u.e1 - n.e1;
    hessian[1] = u.e2 - a.e2;
    hessian[2] = n.f2 - a.f2 - u.f2;
  }
}

void Likelihood::gradient(double p, double theta, std::array<double, 2>& gradient_out) const {
  std::array<double, 3> hessian{};
  derivatives(p, theta, gradient_out, hessian);
}

// At theta = 0 the theta-gradient is sum x (x - 1) / 2p + sum (n - x)(n - x - 1) / 2(1 - p)
// - sum n (n - 1) / 2, a difference of positive sums. Where the data have just the binomial's
// variance it is zero but for rounding, and its computed sign says nothing: a gradient within the
// rounding of those sums counts as zero, so theta = 0 is then the maximum rather than the start of
// an endless climb towards a theta of 1e-17.
bool Likelihood::rises_from_zero(double p, double theta_gradient) const {
  const double scale = affected_pairs_ / p + unaffected_pairs_ / (1.0 - p) + pairs_;
  return theta_gradient > zero_gradient_tolerance * scale;
}

MaximumLikelihood Likelihood::maximise(double p_start, double theta_start) const {
  MaximumLikelihood ml;
  if (units_ < 2) {
    ml.status = FitStatus::rejected;
    return ml;
  }
  if (all_unaffected() || all_affected()) {
    // Every unit at x = 0 (or x = n): L = 1 at p = 0 (or 1) whatever theta is.
    ml.p = all_unaffected() ? 0.0 : 1.0;
    ml.log_likelihood = constant_;
    ml.status = FitStatus::p_at_boundary;
    return ml;
  }
  const double p_binomial = binomial_p();
  if (all_of_size_one_) {
    // Units of one observation are Bernoulli trials for every theta.
    ml.p = p_binomial;
    ml.log_likelihood = log_likelihood(p_binomial, 0.0);
    ml.status = FitStatus::theta_not_identifiable;
    return ml;
  }
  if (all_or_nothing()) {
    ml.p = static_cast<double>(units_all_affected_) / static_cast<double>(units_);
    ml.theta = infinity;
    ml.log_likelihood = log_likelihood(ml.p, infinity);
    ml.status = FitStatus::theta_at_infinity;
    return ml;
  }

  // At theta = 0 the likelihood is the binomial's, largest at p = sum x / sum n; theta = 0 is the
  // maximum when the likelihood does not rise in theta there.
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  derivatives(p_binomial, 0.0, g, h);
  if (!rises_from_zero(p_binomial, g[1])) {
    ml.p = p_binomial;
    ml.theta = 0.0;
    ml.log_likelihood = log_likelihood(p_binomial, 0.0);
    ml.status = FitStatus::theta_at_zero;
    return ml;
  }

  // Newton's method from one start may stall on a ridge of the surface (small p, theta near 0) where
  // from another it reaches the maximum in a few steps: each start is tried in turn until one
  // converges, the given one first, then the default from pairs within units, then the best theta at
  // the binomial p.
  std::array<std::array<double, 2>, 3> starts{};
  std::size_t start_count = 0;
  const auto add_start = [&](double p, double theta) {
    for (std::size_t k = 0; k < start_count; ++k) {
      if (starts[k][0] == p && starts[k][1] == theta) return;
    }
    starts[start_count++] = {p, theta};
  };
  const auto best_theta_at = [&](double p) {
    // A one-parameter search, safeguarded, that brings the start within Newton's reach (one Newton
    // step from theta = 0 falls far short where the data are clearly over-dispersed).
    double theta = not_available;
    profile_at_p(p, theta);
    return finite_positive(theta) ? theta : (h[2] < 0.0 ? -g[1] / h[2] : 1.0);
  };
  const double p_given = inside_unit_interval(p_start) ? p_start : p_binomial;
  if (finite_positive(theta_start) && theta_start < theta_upper_bound) {
    add_start(p_given, theta_start);
  } else {
    add_start(p_given, finite_positive(pairs_theta_) ? pairs_theta_ : best_theta_at(p_given));
  }
  if (finite_positive(pairs_theta_)) add_start(p_binomial, pairs_theta_);
  // the third start is sought only when the others have failed
  bool third_added = false;

  std::int64_t iterations = 0;
  for (std::size_t k = 0; k < start_count; ++k) {
    MaximumLikelihood attempt = climb(starts[k][0], starts[k][1]);
    iterations += attempt.iterations;
    if (k == 0 || attempt.status == FitStatus::converged || attempt.log_likelihood > ml.log_likelihood) {
      ml = attempt;
    }
    if (ml.status == FitStatus::converged) break;
    if (k + 1 == start_count && !third_added) {
      third_added = true;
      add_start(p_binomial, best_theta_at(p_binomial));
    }
  }
  ml.iterations = iterations;
  return ml;
}

// A theta far below 1 (1e-7) is known only to the absolute precision that the rounding of its
// gradient allows, so Newton's relative step in theta may never fall to its tolerance: the steps then
// wander at the rounding level of ln L. A point where the gradient meets its tolerance and where
// Newton's step in p meets its own and would raise ln L by no more than rounding is a maximum as
// precise as the likelihood can tell.
bool Likelihood::at_rounding_limit(double p, double theta, double value) const {
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  derivatives(p, theta, g, h);
  const double det = h[0] * h[2] - h[1] * h[1];
  if (!(h[0] < 0.0 && det > 0.0)) return false;
  const double dp = (g[1] * h[1] - g[0] * h[2]) / det;
  const double dtheta = (g[0] * h[1] - g[1] * h[0]) / det;
  const double p_scale = std::min(p, 1.0 - p);
  const double scale = std::max(1.0, std::fabs(value));
  const double relative_gradient = std::max(std::fabs(g[0]) * p_scale, std::fabs(g[1]) * theta) / scale;
  return relative_gradient <= relative_gradient_tolerance && std::fabs(dp) / p_scale <= relative_step_tolerance &&
         0.5 * (g[0] * dp + g[1] * dtheta) <= increase_at_rounding * scale;
}

MaximumLikelihood Likelihood::climb(double p, double theta) const {
  MaximumLikelihood ml;
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  double value = kernel_log_likelihood(p, theta);
  ml.status = FitStatus::not_converged;
  std::int64_t iterations = 0;
  while (iterations < iteration_budget) {
    derivatives(p, theta, g, h);
    const double p_scale = std::min(p, 1.0 - p);
    const double det = h[0] * h[2] - h[1] * h[1];
    bool newton = h[0] < 0.0 && det > 0.0;
    double dp = 0.0;
    double dtheta = 0.0;
    if (newton) {
      dp = (g[1] * h[1] - g[0] * h[2]) / det;
      dtheta = (g[0] * h[1] - g[1] * h[0]) / det;
    }
    const double relative_step = std::max(std::fabs(dp) / p_scale, std::fabs(dtheta) / theta);
    const double relative_gradient =
        std::max(std::fabs(g[0]) * p_scale, std::fabs(g[1]) * theta) / std::max(1.0, std::fabs(value));
    if (newton && relative_step <= relative_step_tolerance && relative_gradient <= relative_gradient_tolerance) {
      if (inside_unit_interval(p + dp) && theta + dtheta > 0.0) {
        p += dp;
        theta += dtheta;
      }
      ml.status = FitStatus::converged;
      break;
    }
    // A component that would leave the parameter space goes only part of the way to its bound; the
    // other keeps its length, so that a bound near one parameter does not stall the other.
    bool bent = false;
    if (newton) {
      if (p + dp <= 0.0 || p + dp >= 1.0) {
        dp = fraction_to_boundary * (dp < 0.0 ? -p : 1.0 - p);
        bent = true;
      }
      if (theta + dtheta <= 0.0) {
        dtheta = -fraction_to_boundary * theta;
        bent = true;
      }
      if (g[0] * dp + g[1] * dtheta <= 0.0) newton = false;
    }
    if (!newton) {
      // Away from the maximum the surface need not be concave. ln L is concave in p for fixed theta,
      // so p takes its own Newton step while theta doubles or halves uphill; the line search scales
      // both.
      dp = h[0] < 0.0 ? -g[0] / h[0] : 0.0;
      if (p + dp <= 0.0 || p + dp >= 1.0) dp = fraction_to_boundary * (dp < 0.0 ? -p : 1.0 - p);
      dtheta = g[1] > 0.0 ? theta : -0.5 * theta;
    }
    const double slope = g[0] * dp + g[1] * dtheta;
    const bool take_whole = newton && !bent && slope <= increase_at_rounding * std::max(1.0, std::fabs(value));
    bool accepted = false;
    double t = 1.0;
    for (int halving = 0; halving < halving_limit; ++halving, t *= 0.5) {
      const double trial = kernel_log_likelihood(p + t * dp, theta + t * dtheta);
      if (take_whole || trial >= value + sufficient_increase * t * slope) {
        p += t * dp;
        theta += t * dtheta;
        value = trial;
        accepted = true;
        break;
      }
    }
    if (!accepted) {
      // No step raises ln L any more: a maximum when the gradient says so.
      if (relative_gradient <= relative_gradient_tolerance) ml.status = FitStatus::converged;
      break;
    }
    ++iterations;
  }
  if (ml.status == FitStatus::not_converged && iterations == iteration_budget && at_rounding_limit(p, theta, value)) {
    ml.status = FitStatus::converged;
  }
  ml.p = p;
  ml.theta = theta;
  ml.log_likelihood = kernel_log_likelihood(p, theta);
  ml.iterations = iterations;
  return ml;
}

double Likelihood::profile_at_p(double p, double& theta, ProfilePoint* point) const {
  if (point != nullptr) *point = ProfilePoint{};
  if (all_of_size_one_) {
    theta = 0.0;
    if (point != nullptr && has_tail_counts_) {
      std::array<double, 2> g{};
      gradient(p, 0.0, g);
      point->slope = g[0];
      point->drift = 0.0;
    }
    return log_likelihood(p, 0.0);
  }
  if (all_or_nothing()) {
    // Each unit's probability rises with theta towards its limit.
    theta = infinity;
    return log_likelihood(p, infinity);
  }
  if (!has_tail_counts_) {
    theta = not_available;
    return not_available;
  }

  // The root of the theta-gradient is bracketed between lo (rising) and hi (falling) and found by
  // Newton steps kept inside the bracket, bisection or doubling where they leave it. theta = 0 is the
  // maximum when ln L does not rise from it; that is asked only when the start lies above the root.
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  double lo = 0.0;
  double hi = infinity;
  if (!finite_positive(theta)) {
    derivatives(p, 0.0, g, h);
    if (!rises_from_zero(p, g[1])) {
      theta = 0.0;
      if (point != nullptr) *point = ProfilePoint{g[0], 0.0};
      return log_likelihood(p, 0.0);
    }
    theta = h[2] < 0.0 ? -g[1] / h[2] : 1.0;
  }
  for (std::int64_t iteration = 0; iteration < iteration_budget; ++iteration) {
    derivatives(p, theta, g, h);
    if (g[1] > 0.0) {
      lo = theta;
    } else {
      if (lo == 0.0 && std::isinf(hi)) {
        std::array<double, 2> at_zero{};
        gradient(p, 0.0, at_zero);
        if (!rises_from_zero(p, at_zero[1])) {
          theta = 0.0;
          if (point != nullptr) *point = ProfilePoint{at_zero[0], 0.0};
          return log_likelihood(p, 0.0);
        }
      }
      hi = theta;
    }
    double next = h[2] < 0.0 ? theta - g[1] / h[2] : not_available;
    // A Newton step this small ends the search wherever it lands (it may sit on the bracket's end
    // when the start was already at the maximum).
    const bool done = std::fabs(next - theta) <= profile_step_tolerance * theta;
    if (!done && !(next > lo && next < hi)) next = std::isinf(hi) ? 2.0 * theta : 0.5 * (lo + hi);
    if (point != nullptr) *point = ProfilePoint{g[0] + h[1] * (next - theta), -h[1] / h[2]};
    theta = next;
    if (done || hi - lo <= relative_step_tolerance * theta) break;
  }
  return log_likelihood(p, theta);
}

double Likelihood::profile_at_theta(double theta, double& p, ProfilePoint* point, double step_tolerance) const {
  if (point != nullptr) *point = ProfilePoint{};
  if (std::isinf(theta)) {
    p = all_or_nothing() ? static_cast<double>(units_all_affected_) / static_cast<double>(units_) : not_available;
    return log_likelihood(p, infinity);
  }
  if (!has_tail_counts_) {
    if (all_unaffected() || all_affected()) {
      p = all_unaffected() ? 0.0 : 1.0;
      return constant_;
    }
    p = not_available;
    return not_available;
  }
  // ln L is strictly concave in p (a sum of logarithms of p and of 1 - p, each at least once): the
  // gradient's root is bracketed and found by safeguarded Newton steps.
  double lo = 0.0;
  double hi = 1.0;
  if (!inside_unit_interval(p)) p = binomial_p();
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  for (std::int64_t iteration = 0; iteration < iteration_budget; ++iteration) {
    derivatives(p, theta, g, h);
    if (g[0] > 0.0) {
      lo = p;
    } else {
      hi = p;
    }
    double next = p - g[0] / h[0];
    const bool done = std::fabs(next - p) <= step_tolerance * std::min(p, 1.0 - p);
    if (!done && !(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (point != nullptr) *point = ProfilePoint{g[1] + h[1] * (next - p), -h[1] / h[0]};
    p = next;
    if (done || hi - lo <= relative_step_tolerance * std::min(p, 1.0 - p)) break;
  }
  return log_likelihood(p, theta);
}

}  // namespace quillmere::fittool
