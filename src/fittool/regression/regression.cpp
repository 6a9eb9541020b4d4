#include "fittool/regression/regression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>

#include "fittool/analysis/likelihood.h"
#include "fittool/analysis/likelihood_sums.h"
#include "fittool/analysis/probabilities.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// A cell's theta below this is theta at 0 for every purpose of the fit: its terms in ln L differ from
// their limit by less than 1e-8 of their size.
constexpr double theta_floor = 1e-8;
// A cell's p this close to 0 or 1 is on the boundary: a coefficient runs off to infinity.
constexpr double p_floor = 1e-12;
constexpr double sufficient_increase = 1e-4;
constexpr int halving_limit = 60;
constexpr int ridge_tries = 40;
// A profile end further than this many standard errors (or this far on the link scale) is never
// reached.
constexpr double far_in_errors = 1e3;

// The cells of a data set, each with the three columns of sums that its units' x, n - x and n make
// (the one-sample likelihood's own), and the likelihood of the whole design.
class CellLikelihood {
 public:
  CellLikelihood(const DataSet& data_set, const RegressionDesign& design) : design_(design) {
    const std::size_t cells = design.cells;
    // per cell and column, the units of each m (x, n - x or n), counted in place: memory is set by the
    // cells and their largest n, not by the rows
    std::vector<std::array<std::vector<std::int64_t>, 3>> units_of(cells);
    for (std::size_t i = 0; i < data_set.rows.size(); ++i) {
      const UnitRow& row = data_set.rows[i];
      auto& cell = units_of[static_cast<std::size_t>(design.row_cell[i])];
      const std::array<std::int32_t, 3> m{row.x, row.n - row.x, row.n};
      for (std::size_t col = 0; col < 3; ++col) {
        if (m[col] == 0) continue;
        auto& counts = cell[col];
        if (counts.size() <= static_cast<std::size_t>(m[col])) counts.resize(static_cast<std::size_t>(m[col]) + 1, 0);
        counts[static_cast<std::size_t>(m[col])] += row.count;
      }
      constant_ += static_cast<double>(row.count) *
                   (boost::math::lgamma(row.n + 1.0) - boost::math::lgamma(row.x + 1.0) -
                    boost::math::lgamma(row.n - row.x + 1.0));
    }
    columns_.resize(cells);
    std::vector<std::pair<std::int32_t, std::int64_t>> values;
    for (std::size_t c = 0; c < cells; ++c) {
      for (std::size_t col = 0; col < 3; ++col) {
        values.clear();
        const auto& counts = units_of[c][col];
        for (std::size_t m = 1; m < counts.size(); ++m)
          if (counts[m] > 0) values.emplace_back(static_cast<std::int32_t>(m), counts[m]);
        columns_[c][col] = LikelihoodColumn(values, SumForm::automatic);
      }
      units_of[c] = {};
    }
    p_size_ = design.p_columns.size();
    size_ = p_size_ + design.theta_columns.size();
  }

  std::size_t size() const { return size_; }
  std::size_t p_size() const { return p_size_; }
  double constant() const { return constant_; }

  // The cell's p, 1 - p and theta at the coefficients.
  void cell_parameters(const std::vector<double>& b, std::size_t c, double& p, double& q, double& theta) const {
    const double* row = &design_.cell_rows[c * size_];
    double eta = 0.0;
    double zeta = 0.0;
    for (std::size_t j = 0; j < p_size_; ++j) eta += row[j] * b[j];
    for (std::size_t j = p_size_; j < size_; ++j) {
      // an intercept at minus infinity is theta at 0 whatever the other terms are
      if (row[j] != 0.0) zeta += row[j] * b[j];
    }
    p = 1.0 / (1.0 + std::exp(-eta));
    q = 1.0 / (1.0 + std::exp(eta));
    theta = std::exp(zeta);
  }
  void cell_parameters(const std::vector<double>& b, std::size_t c, double& p, double& theta) const {
    double q = 0.0;
    cell_parameters(b, c, p, q, theta);
  }

  // ln L with the constant, and with gradient and hessian (row-major size x size) when given.
  double evaluate(const std::vector<double>& b, std::vector<double>* gradient, std::vector<double>* hessian,
                  double* smallest_theta = nullptr, bool* p_on_boundary = nullptr) const {
    double value = constant_;
    if (gradient != nullptr) gradient->assign(size_, 0.0);
    if (hessian != nullptr) hessian->assign(size_ * size_, 0.0);
    if (smallest_theta != nullptr) *smallest_theta = infinity;
    if (p_on_boundary != nullptr) *p_on_boundary = false;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      double p = 0.0;
      double q = 0.0;
      double theta = 0.0;
      cell_parameters(b, c, p, q, theta);
      if (smallest_theta != nullptr) *smallest_theta = std::min(*smallest_theta, theta);
      if (p_on_boundary != nullptr && (p < p_floor || q < p_floor)) *p_on_boundary = true;
      const auto& cols = columns_[c];
      // a p of 0 or 1 where the cell has units of that side makes the data impossible
      if ((!(p > 0.0) && cols[0].largest() > 0) || (!(q > 0.0) && cols[1].largest() > 0)) return -infinity;
      ColumnSums affected;
      ColumnSums unaffected;
      ColumnSums sizes;
      const std::array<double, 3> bases{p, q, 1.0};
      std::array<ColumnSums*, 3> sums{&affected, &unaffected, &sizes};
      for (std::size_t col = 0; col < 3; ++col) {
        if (cols[col].largest() == 0) continue;
        cols[col].sums(bases[col], theta, SumOrder::value, *sums[col]);
        value += col == 2 ? -sums[col]->value : sums[col]->value;
        if (gradient != nullptr) cols[col].sums(bases[col], theta, SumOrder::derivatives, *sums[col]);
      }
      if (gradient == nullptr) continue;
      // d/dp and d/dtheta of the sums of ln(p + j theta), ln(1 - p + j theta), -ln(1 + j theta)
      const double l_p = affected.d1 - unaffected.d1;
      const double l_theta = affected.e1 + unaffected.e1 - sizes.e1;
      const double l_pp = -affected.d2 - unaffected.d2;
      const double l_ptheta = -affected.e2 + unaffected.e2;
      const double l_thetatheta = -affected.f2 - unaffected.f2 + sizes.f2;
      // the chain rule through p = 1 / (1 + e^-eta) and theta = e^zeta
      const double dp = p * q;
      const double l_eta = l_p * dp;
      const double l_zeta = l_theta * theta;
      const double l_eta_eta = l_pp * dp * dp + l_p * dp * (q - p);
      const double l_eta_zeta = l_ptheta * dp * theta;
      const double l_zeta_zeta = l_thetatheta * theta * theta + l_theta * theta;
      const double* row = &design_.cell_rows[c * size_];
      for (std::size_t j = 0; j < size_; ++j) {
        if (row[j] == 0.0) continue;
        const bool pj = j < p_size_;
        (*gradient)[j] += row[j] * (pj ? l_eta : l_zeta);
        if (hessian == nullptr) continue;
        for (std::size_t k = 0; k <= j; ++k) {
          if (row[k] == 0.0) continue;
          const bool pk = k < p_size_;
          const double second = pj && pk ? l_eta_eta : (!pj && !pk ? l_zeta_zeta : l_eta_zeta);
          (*hessian)[j * size_ + k] += row[j] * row[k] * second;
        }
      }
    }
    if (hessian != nullptr)
      for (std::size_t j = 0; j < size_; ++j)
        for (std::size_t k = 0; k < j; ++k) (*hessian)[k * size_ + j] = (*hessian)[j * size_ + k];
    return value;
  }

 private:
  const RegressionDesign& design_;
  std::vector<std::array<LikelihoodColumn, 3>> columns_;
  double constant_ = 0.0;
  std::size_t p_size_ = 0;
  std::size_t size_ = 0;
};

// Cholesky factor of the symmetric positive definite a (n x n, row-major) in place; false when it is
// not positive definite.
bool cholesky(std::vector<double>& a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0.0)) return false;
    a[j * n + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / a[j * n + j];
    }
  }
  return true;
}

void cholesky_solve(const std::vector<double>& l, std::size_t n, std::vector<double>& b) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < i; ++k) b[i] -= l[i * n + k] * b[k];
    b[i] /= l[i * n + i];
  }
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = i + 1; k < n; ++k) b[i] -= l[k * n + i] * b[k];
    b[i] /= l[i * n + i];
  }
}

// The information (minus the hessian) restricted to the free coefficients.
std::vector<double> free_information(const std::vector<double>& hessian, const std::vector<std::size_t>& free,
                                     std::size_t size) {
  const std::size_t m = free.size();
  std::vector<double> a(m * m);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) a[i * m + j] = -hessian[free[i] * size + free[j]];
  return a;
}

struct Maximum {
  std::vector<double> b;
  double log_likelihood = -infinity;
  std::vector<double> hessian;  // at the last point where the derivatives were taken
  std::int64_t iterations = 0;
  FitStatus status = FitStatus::not_converged;
};

// Newton's method over the coefficients not fixed (fixed[j] true keeps b[j] as it is), with a
// ridge where the information is not positive definite and a backtracking line search.
// The fit of the model itself (boundaries) stops where theta reaches its floor or p its boundary, or
// after a Newton step below relative_step_tolerance. The profiles and the reduced fits climb on
// towards the supremum and stop after a step below profile_step_tolerance, with its predicted increase.
Maximum maximise(const CellLikelihood& model, std::vector<double> b, const std::vector<bool>& fixed,
                 bool stop_at_boundaries = false) {
  const double tolerance = stop_at_boundaries ? relative_step_tolerance : profile_step_tolerance;
  bool theta_free = false;
  for (std::size_t j = model.p_size(); j < model.size(); ++j) theta_free = theta_free || !fixed[j];
  const std::size_t size = model.size();
  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < size; ++j)
    if (!fixed[j]) free.push_back(j);
  const std::size_t m = free.size();
  Maximum out;
  std::vector<double> g;
  std::vector<double> h;
  double smallest_theta = infinity;
  bool p_boundary = false;
  double value = model.evaluate(b, &g, &h, &smallest_theta, &p_boundary);
  for (std::int64_t iteration = 1; iteration <= iteration_budget; ++iteration) {
    out.iterations = iteration;
    std::vector<double> a = free_information(h, free, size);
    std::vector<double> step(m);
    for (std::size_t i = 0; i < m; ++i) step[i] = g[free[i]];
    double ridge = 0.0;
    double largest = 0.0;
    for (std::size_t i = 0; i < m; ++i) largest = std::max(largest, std::abs(a[i * m + i]));
    std::vector<double> l = a;
    bool definite = cholesky(l, m);
    const bool newton = definite;
    // a ridge of up to 1e32 times the information's largest entry; none helps where it is not finite
    for (int tries = 0; !definite && tries < ridge_tries; ++tries) {
      ridge = ridge == 0.0 ? 1e-8 * std::max(largest, 1.0) : ridge * 10.0;
      l = a;
      for (std::size_t i = 0; i < m; ++i) l[i * m + i] += ridge;
      definite = cholesky(l, m);
    }
    if (!definite) break;
    cholesky_solve(l, m, step);
    double slope = 0.0;
    double relative_step = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      slope += step[i] * g[free[i]];
      relative_step = std::max(relative_step, std::abs(step[i]) / (1.0 + std::abs(b[free[i]])));
    }
    if (newton && relative_step <= tolerance) {
      // the last step is taken: Newton's error after it is of order its square
      out.status = FitStatus::converged;
      for (std::size_t i = 0; i < m; ++i) b[free[i]] += step[i];
      if (stop_at_boundaries) value = model.evaluate(b, &g, &h);
      else value += 0.5 * slope;
      break;
    }
    // a step whose predicted increase is at the rounding level of ln L is taken whole
    const bool at_rounding = slope <= 1e-13 * std::max(1.0, std::abs(value));
    double t = 1.0;
    std::vector<double> trial = b;
    double trial_value = -infinity;
    for (int halving = 0; halving <= halving_limit; ++halving, t *= 0.5) {
      for (std::size_t i = 0; i < m; ++i) trial[free[i]] = b[free[i]] + t * step[i];
      trial_value = model.evaluate(trial, nullptr, nullptr);
      if (trial_value >= value + sufficient_increase * t * slope || (at_rounding && trial_value >= value - 1e-12 * std::abs(value)))
        break;
    }
    if (!(trial_value >= value - 1e-12 * std::abs(value))) break;
    b = trial;
    value = model.evaluate(b, &g, &h, &smallest_theta, &p_boundary);
    if (!stop_at_boundaries) continue;
    if (smallest_theta < theta_floor && theta_free) {
      out.status = FitStatus::theta_at_zero;
      break;
    }
    if (p_boundary) {
      out.status = FitStatus::p_at_boundary;
      break;
    }
  }
  out.b = std::move(b);
  out.log_likelihood = value;
  out.hessian = std::move(h);
  return out;
}

double chi_square_upper(double statistic, double df) {
  if (std::isnan(statistic)) return not_available;
  if (!(statistic > 0.0)) return 1.0;
  return chi_square_upper_tail(statistic, df);
}

// The start: the binomial p and the theta that the pairs within units estimate, as the intercepts
// (sum x (x - 1) / sum n (n - 1) estimates p^2 + p (1 - p) rho), from sums over the rows.
std::vector<double> start_values(const DataSet& data_set, std::size_t size, std::size_t p_size) {
  double affected = 0.0;
  double observations = 0.0;
  double affected_pairs = 0.0;
  double pairs = 0.0;
  for (const UnitRow& row : data_set.rows) {
    const double count = static_cast<double>(row.count);
    affected += count * row.x;
    observations += count * row.n;
    affected_pairs += count * row.x * (row.x - 1.0);
    pairs += count * row.n * (row.n - 1.0);
  }
  const double p = std::clamp(affected / observations, 0.01, 0.99);
  const double rho = pairs > 0.0 ? (affected_pairs / pairs - p * p) / (p * (1.0 - p)) : 0.0;
  const double theta = rho > 0.001 && rho < 0.99 ? rho / (1.0 - rho) : 0.01;
  std::vector<double> b(size, 0.0);
  b[0] = std::log(p / (1.0 - p));
  b[p_size] = std::log(theta);
  return b;
}

}  // namespace

double regression_log_likelihood(const DataSet& data_set, const RegressionDesign& design, const std::vector<double>& b,
                                 std::vector<double>* gradient, std::vector<double>* hessian) {
  return CellLikelihood(data_set, design).evaluate(b, gradient, hessian);
}

RegressionResult fit_regression(const DataSet& data_set, const Formula& p_model, const Formula& theta_model,
                                const RegressionOptions& options) {
  RegressionDesign design;
  std::string error;
  RegressionResult result;
  if (build_regression_design(data_set, p_model, theta_model, design, error)) {
    // a term that another term of its side contains has no test of its own
    const auto terms_of = [](const Formula& formula) {
      std::vector<DesignTerm> terms;
      for (std::size_t t = 0; t < formula.terms.size(); ++t) {
        bool contained = false;
        for (std::size_t u = 0; u < formula.terms.size(); ++u)
          contained = contained || (u != t && formula.terms[t].within(formula.terms[u]));
        terms.push_back({formula.terms[t].label(), contained});
      }
      return terms;
    };
    result = fit_regression_design(data_set, design, terms_of(p_model), terms_of(theta_model), options);
  } else {
    result.message = error;
  }
  result.p_model = p_model.text.empty() ? "1" : p_model.text;
  result.theta_model = theta_model.text.empty() ? "1" : theta_model.text;
  return result;
}

RegressionResult fit_regression_design(const DataSet& data_set, const RegressionDesign& design,
                                       const std::vector<DesignTerm>& p_terms,
                                       const std::vector<DesignTerm>& theta_terms, const RegressionOptions& options) {
  RegressionResult result;
  if (data_set.units() < 2) {
    result.message = "fewer than 2 units";
    return result;
  }
  // The shapes of the data that decide the fit as they decide the one-sample fit's.
  std::int64_t affected = 0;
  std::int64_t observations = 0;
  bool all_of_size_one = true;
  bool all_or_nothing = true;
  for (const UnitRow& row : data_set.rows) {
    affected += row.count * row.x;
    observations += row.count * row.n;
    all_of_size_one = all_of_size_one && row.n == 1;
    all_or_nothing = all_or_nothing && (row.x == 0 || row.x == row.n);
  }
  const std::size_t size = design.p_columns.size() + design.theta_columns.size();
  const std::size_t p_size = design.p_columns.size();
  if (affected == 0 || affected == observations) {
    result.status = FitStatus::p_at_boundary;
    result.message = affected == 0 ? "every x = 0: p is 0 in every group and no coefficient can be estimated"
                                   : "every x = n: p is 1 in every group and no coefficient can be estimated";
    for (std::size_t j = 0; j < size; ++j) {
      const bool p_side = j < p_size;
      const RegressionDesign::Column& column = p_side ? design.p_columns[j] : design.theta_columns[j - p_size];
      Coefficient k{p_side ? "p" : "theta", column.name, column.term, column.level};
      if (j == 0) k.estimate = affected == 0 ? -infinity : infinity;
      result.coefficients.push_back(std::move(k));
    }
    return result;
  }
  // Every unit all or nothing (some of more than one observation): the likelihood rises without end in
  // theta, towards that of one Bernoulli trial per unit, affected when x = n.
  const bool theta_infinite = all_or_nothing && !all_of_size_one;
  DataSet trials;
  if (theta_infinite) {
    trials.rows.reserve(data_set.rows.size());
    for (const UnitRow& row : data_set.rows) trials.rows.push_back({row.x == row.n ? 1 : 0, 1, row.count});
  }
  const CellLikelihood model(theta_infinite ? trials : data_set, design);
  // where theta has no effect (units of one observation) or none that a maximum reaches, the theta
  // side is held at theta = 0, which leaves the likelihood that of the trials
  const bool theta_held = theta_infinite || all_of_size_one;
  std::vector<bool> held(size, false);  // the coefficients inference holds fixed
  std::vector<double> start = start_values(data_set, size, p_size);
  if (theta_held) {
    for (std::size_t j = p_size; j < size; ++j) {
      held[j] = true;
      start[j] = 0.0;
    }
    start[p_size] = -infinity;
  }
  Maximum fit = maximise(model, start, held, true);
  result.iterations = fit.iterations;
  result.status = fit.status;
  if (theta_held && fit.status == FitStatus::converged) {
    result.status = theta_infinite ? FitStatus::theta_at_infinity : FitStatus::theta_not_identifiable;
    result.message = theta_infinite
                         ? "every unit has x = 0 or x = n: theta goes to infinity (a theta intercept of Inf) and p is "
                           "fitted to the units as trials, all affected or none"
                         : "every unit has n = 1: theta cannot be estimated, and p is fitted to the units as trials";
  } else if (fit.status == FitStatus::theta_at_zero) {
    // theta runs to 0: with an intercept-only theta the binomial regression is the maximum; otherwise
    // the theta coefficients are kept where the climb reached its floor and p's are fitted under them
    if (theta_terms.empty()) fit.b[p_size] = -infinity;
    for (std::size_t j = p_size; j < size; ++j) held[j] = true;
    Maximum under = maximise(model, fit.b, held);
    fit.b = under.b;
    fit.log_likelihood = under.log_likelihood;
    result.message = theta_terms.empty()
                         ? "theta goes to 0: the binomial regression is the maximum (a theta intercept of -Inf, "
                           "without error or interval)"
                         : "theta goes to 0 in a group of units: the theta coefficients are where it fell below 1e-8, "
                           "without errors or intervals";
  } else if (fit.status == FitStatus::p_at_boundary) {
    result.message = "p goes to 0 or 1 in a group of units: a coefficient runs off to infinity";
  } else if (fit.status == FitStatus::not_converged) {
    result.message = "the maximisation did not converge within " + std::to_string(iteration_budget) + " iterations";
  }
  result.log_likelihood = fit.log_likelihood;
  result.aic = 2.0 * static_cast<double>(size) - 2.0 * fit.log_likelihood;
  result.ci_level = options.level;
  if (options.fitted_rows) {
    result.row_cell = design.row_cell;
    result.rows = data_set.rows;
    result.lines = data_set.lines;
    result.lines.resize(data_set.rows.size(), 0);
  }
  result.cell_p.resize(design.cells);
  result.cell_theta.resize(design.cells);
  for (std::size_t c = 0; c < design.cells; ++c) {
    model.cell_parameters(fit.b, c, result.cell_p[c], result.cell_theta[c]);
    if (theta_held) result.cell_theta[c] = theta_infinite ? infinity : not_available;
  }

  const bool inference = fit.status == FitStatus::converged || fit.status == FitStatus::theta_at_zero;

  std::vector<std::size_t> free;
  for (std::size_t j = 0; j < size; ++j)
    if (!held[j]) free.push_back(j);
  std::vector<double> covariance(size * size, not_available);
  if (inference) {
    std::vector<double> g;
    std::vector<double> h;
    model.evaluate(fit.b, &g, &h);
    std::vector<double> l = free_information(h, free, size);
    if (cholesky(l, free.size())) {
      for (std::size_t i = 0; i < free.size(); ++i) {
        std::vector<double> e(free.size(), 0.0);
        e[i] = 1.0;
        cholesky_solve(l, free.size(), e);
        for (std::size_t k = 0; k < free.size(); ++k) covariance[free[k] * size + free[i]] = e[k];
      }
    }
    result.covariance = covariance;
  }

  const double cut = chi_square_quantile(options.level, 1.0);
  const double root_cut = std::sqrt(cut);
  for (std::size_t j = 0; j < size; ++j) {
    const bool p_side = j < p_size;
    const RegressionDesign::Column& column = p_side ? design.p_columns[j] : design.theta_columns[j - p_size];
    Coefficient k;
    k.parameter = p_side ? "p" : "theta";
    k.name = column.name;
    k.term = column.term;
    k.level = column.level;
    k.estimate = fit.b[j];
    // the theta coefficients held where theta has no estimate
    if (theta_held && !p_side) k.estimate = j == p_size && theta_infinite ? infinity : not_available;
    k.se = std::sqrt(covariance[j * size + j]);
    k.z = k.estimate / k.se;
    if (std::isfinite(k.z)) k.p_value = 2.0 * normal_upper_tail(std::abs(k.z));
    if (inference && options.intervals && !held[j] && std::isfinite(k.se)) {
      // the profile's deviance at value v of coefficient j, each maximum started from the last one
      // moved along the drift of the maximising coefficients with j (-H_ff^-1 H_fj, by the implicit
      // function theorem): where a theta runs towards 0 the likelihood is flat in its direction, and a
      // start that has not moved with j could not climb back
      std::vector<double> last = fit.b;
      double last_value = fit.b[j];
      std::vector<double> drift(size, 0.0);
      std::vector<bool> fixed = held;
      fixed[j] = true;
      std::vector<std::size_t> profile_free;
      for (std::size_t i = 0; i < size; ++i)
        if (!fixed[i]) profile_free.push_back(i);
      const auto take_drift = [&](const std::vector<double>& h) {
        std::vector<double> l = free_information(h, profile_free, size);
        std::fill(drift.begin(), drift.end(), 0.0);
        if (!cholesky(l, profile_free.size())) return;
        std::vector<double> cross(profile_free.size());
        for (std::size_t i = 0; i < profile_free.size(); ++i) cross[i] = h[profile_free[i] * size + j];
        cholesky_solve(l, profile_free.size(), cross);
        for (std::size_t i = 0; i < profile_free.size(); ++i) drift[profile_free[i]] = cross[i];
      };
      std::vector<double> fit_hessian;
      {
        std::vector<double> g;
        model.evaluate(fit.b, &g, &fit_hessian);
      }
      const auto signed_root = [&](double v) {
        std::vector<double> from = last;
        for (std::size_t i = 0; i < size; ++i) from[i] += drift[i] * (v - last_value);
        from[j] = v;
        Maximum m = maximise(model, from, fixed);
        if (m.status != FitStatus::converged) {
          std::vector<double> from_fit = fit.b;
          from_fit[j] = v;
          Maximum again = maximise(model, from_fit, fixed);
          if (again.log_likelihood > m.log_likelihood) m = std::move(again);
        }
        last = m.b;
        last_value = v;
        take_drift(m.hessian);
        const double deviance = std::max(0.0, 2.0 * (fit.log_likelihood - m.log_likelihood));
        return std::sqrt(deviance) - root_cut;
      };
      for (const double side : {-1.0, 1.0}) {
        double near = fit.b[j];
        double near_value = -root_cut;
        double distance = root_cut * k.se;
        double far = near + side * distance;
        last = fit.b;
        last_value = fit.b[j];
        take_drift(fit_hessian);
        double far_value = signed_root(far);
        while (far_value < 0.0 && distance < far_in_errors * std::max(k.se, 1.0)) {
          near = far;
          near_value = far_value;
          distance *= 2.0;
          far = fit.b[j] + side * distance;
          far_value = signed_root(far);
        }
        double end = side * infinity;
        if (far_value >= 0.0) {
          std::uintmax_t budget = 100;
          const auto bracket = boost::math::tools::toms748_solve(
              signed_root, std::min(near, far), std::max(near, far), side < 0 ? far_value : near_value,
              side < 0 ? near_value : far_value, boost::math::tools::eps_tolerance<double>(45), budget);
          end = 0.5 * (bracket.first + bracket.second);
        }
        (side < 0 ? k.ci_low : k.ci_high) = end;
      }
    }
    result.coefficients.push_back(std::move(k));
  }

  // likelihood-ratio tests: each term no other term of its side contains, and the whole model
  std::vector<double> reduced_b;
  std::vector<bool> reduced_fixed;
  const auto reduced_fit = [&](const std::vector<bool>& dropped) {
    std::vector<double> b = start;
    std::vector<bool> fixed = held;
    std::size_t df = 0;
    for (std::size_t j = 0; j < size; ++j) {
      if (!dropped[j]) continue;
      b[j] = 0.0;
      fixed[j] = true;
      if (!held[j]) ++df;
    }
    if (held[p_size]) b[p_size] = fit.b[p_size];
    for (std::size_t j = p_size + 1; j < size; ++j)
      if (held[j] && !dropped[j]) b[j] = fit.b[j];
    const Maximum m = maximise(model, b, fixed);
    const double statistic = std::max(0.0, 2.0 * (fit.log_likelihood - m.log_likelihood));
    reduced_b = m.b;
    reduced_fixed = fixed;
    return std::pair<double, std::size_t>{statistic, df};
  };
  // The bootstrap p-value of a test whose reduced fit is (reduced_b, reduced_fixed): the share of
  // replicates simulated at the reduced fit whose LR statistic reaches the observed one, counted
  // with the observed data as one of them; a replicate whose fits fail is left out.
  const auto bootstrap_p_value = [&](double statistic, std::int64_t test) {
    std::int64_t reached = 0;
    std::int64_t valid = 0;
    std::vector<double> cell_p(design.cells);
    std::vector<double> cell_theta(design.cells);
    for (std::size_t c = 0; c < design.cells; ++c) model.cell_parameters(reduced_b, c, cell_p[c], cell_theta[c]);
    if (theta_held) std::fill(cell_theta.begin(), cell_theta.end(), theta_infinite ? infinity : 0.0);
    RegressionDesign simulated_design = design;
    DataSet simulated;
    UnitRowList drawn;
    std::vector<std::int64_t> scratch;
    for (std::int64_t r = 0; r < options.bootstrap; ++r) {
      Xoshiro256StarStar stream = replicate_stream(options.seed, data_set.file, data_set.set_number,
                                                   StreamPurpose::regression_term_test, test * options.bootstrap + r);
      simulated.rows.clear();
      simulated_design.row_cell.clear();
      for (std::size_t i = 0; i < data_set.rows.size(); ++i) {
        const auto c = static_cast<std::size_t>(design.row_cell[i]);
        const auto draw = [&](std::int32_t n) { return beta_binomial_variate(stream, n, cell_p[c], cell_theta[c]); };
        draw_rows(data_set.rows.view().subspan(i, 1), draw, drawn, scratch);
        for (const UnitRow& row : drawn) {
          simulated.rows.push_back(theta_infinite ? UnitRow{row.x == row.n ? 1 : 0, 1, row.count} : row);
          simulated_design.row_cell.push_back(static_cast<std::int32_t>(c));
        }
      }
      const CellLikelihood replicate(simulated, simulated_design);
      const Maximum full = maximise(replicate, fit.b, held);
      const Maximum reduced = maximise(replicate, reduced_b, reduced_fixed);
      const double replicate_statistic = 2.0 * (full.log_likelihood - reduced.log_likelihood);
      if (!std::isfinite(replicate_statistic)) continue;
      ++valid;
      // the same statistic, to the rounding of the two maxima, counts as reaching it
      if (replicate_statistic >= statistic - 1e-9 * std::max(1.0, statistic)) ++reached;
    }
    return static_cast<double>(1 + reached) / static_cast<double>(1 + valid);
  };
  if (inference) {
    const std::pair<const std::vector<DesignTerm>*, std::size_t> sides[] = {{&p_terms, 0}, {&theta_terms, p_size}};
    for (const auto& [terms, offset] : sides) {
      const std::vector<RegressionDesign::Column>& columns = offset == 0 ? design.p_columns : design.theta_columns;
      for (std::size_t t = 0; t < terms->size(); ++t) {
        if ((*terms)[t].contained) continue;
        std::vector<bool> dropped(size, false);
        for (std::size_t c = 0; c < columns.size(); ++c) dropped[offset + c] = columns[c].term_index == t + 1;
        const auto [statistic, df] = reduced_fit(dropped);
        TermTest test;
        test.parameter = offset == 0 ? "p" : "theta";
        test.term = (*terms)[t].label;
        test.df = static_cast<std::int64_t>(df);
        test.lr_statistic = statistic;
        test.p_value = df > 0 ? chi_square_upper(statistic, static_cast<double>(df)) : not_available;
        if (options.bootstrap > 0 && df > 0)
          test.p_value_bootstrap = bootstrap_p_value(statistic, static_cast<std::int64_t>(result.term_tests.size()));
        result.term_tests.push_back(std::move(test));
      }
    }
    std::vector<bool> dropped(size, true);
    dropped[0] = false;
    dropped[p_size] = false;
    const auto [statistic, df] = reduced_fit(dropped);
    result.lr_model_statistic = statistic;
    result.lr_model_df = static_cast<std::int64_t>(df);
    result.lr_model_p_value = df > 0 ? chi_square_upper(statistic, static_cast<double>(df)) : not_available;
  }
  return result;
}

}  // namespace quillmere::fittool
