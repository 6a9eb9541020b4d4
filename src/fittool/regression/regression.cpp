#include "fittool/regression/regression.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>

#include "estimate/tail_counts.h"
#include "fittool/analysis/likelihood.h"
#include "fittool/analysis/probabilities.h"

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
// A profile end further than this many standard errors (or this far on the link scale) is never
// reached.
constexpr double far_in_errors = 1e3;

// The cells of a data set with their tail counts, and the likelihood of the whole design.
class CellLikelihood {
 public:
  CellLikelihood(const DataSet& data_set, const RegressionDesign& design) : design_(design) {
    const std::size_t cells = design.cells;
    std::vector<std::vector<std::int32_t>> x(cells);
    std::vector<std::vector<std::int32_t>> n(cells);
    std::vector<std::vector<std::int64_t>> count(cells);
    for (std::size_t i = 0; i < data_set.rows.size(); ++i) {
      const UnitRow& row = data_set.rows[i];
      const auto c = static_cast<std::size_t>(design.row_cell[i]);
      x[c].push_back(row.x);
      n[c].push_back(row.n);
      count[c].push_back(row.count);
      constant_ += static_cast<double>(row.count) *
                   (boost::math::lgamma(row.n + 1.0) - boost::math::lgamma(row.x + 1.0) -
                    boost::math::lgamma(row.n - row.x + 1.0));
    }
    tables_.resize(cells);
    capacity_.resize(cells);
    column_max_.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) {
      capacity_[c] = *std::max_element(n[c].begin(), n[c].end());
      tables_[c].assign(3 * static_cast<std::size_t>(capacity_[c]), 0);
      fill_tail_counts(x[c], n[c], count[c], tables_[c], capacity_[c], column_max_[c]);
    }
    p_size_ = design.p_columns.size();
    size_ = p_size_ + design.theta_columns.size();
  }

  std::size_t size() const { return size_; }
  std::size_t p_size() const { return p_size_; }
  double constant() const { return constant_; }

  // The cell's p and theta at the coefficients.
  void cell_parameters(const std::vector<double>& b, std::size_t c, double& p, double& theta) const {
    const double* row = &design_.cell_rows[c * size_];
    double eta = 0.0;
    double zeta = 0.0;
    for (std::size_t j = 0; j < p_size_; ++j) eta += row[j] * b[j];
    for (std::size_t j = p_size_; j < size_; ++j) {
      // an intercept at minus infinity is theta at 0 whatever the other terms are
      if (row[j] != 0.0) zeta += row[j] * b[j];
    }
    p = 1.0 / (1.0 + std::exp(-eta));
    theta = std::exp(zeta);
  }

  // ln L with the constant, and with gradient and hessian (row-major size x size) when given.
  double evaluate(const std::vector<double>& b, std::vector<double>* gradient, std::vector<double>* hessian,
                  double* smallest_theta = nullptr, bool* p_on_boundary = nullptr) const {
    double value = constant_;
    if (gradient != nullptr) gradient->assign(size_, 0.0);
    if (hessian != nullptr) hessian->assign(size_ * size_, 0.0);
    if (smallest_theta != nullptr) *smallest_theta = infinity;
    if (p_on_boundary != nullptr) *p_on_boundary = false;
    for (std::size_t c = 0; c < tables_.size(); ++c) {
      double p = 0.0;
      double theta = 0.0;
      cell_parameters(b, c, p, theta);
      if (smallest_theta != nullptr) *smallest_theta = std::min(*smallest_theta, theta);
      if (p_on_boundary != nullptr && (p < p_floor || p > 1.0 - p_floor)) *p_on_boundary = true;
      if (!(p > 0.0 && p < 1.0)) return -infinity;
      double cell_value = 0.0;
      evaluate_log_likelihood(p, theta, tables_[c], capacity_[c], column_max_[c], cell_value);
      value += cell_value;
      if (gradient == nullptr) continue;
      std::array<double, 2> g{};
      std::array<double, 3> h{};
      evaluate_derivatives(p, theta, tables_[c], capacity_[c], column_max_[c], 2, derivative_signs_order1, g);
      evaluate_derivatives(p, theta, tables_[c], capacity_[c], column_max_[c], 3, derivative_signs_order2, h);
      // the chain rule through p = 1 / (1 + e^-eta) and theta = e^zeta
      const double dp = p * (1.0 - p);
      const double l_eta = g[0] * dp;
      const double l_zeta = g[1] * theta;
      const double l_eta_eta = h[0] * dp * dp + g[0] * dp * (1.0 - 2.0 * p);
      const double l_eta_zeta = h[1] * dp * theta;
      const double l_zeta_zeta = h[2] * theta * theta + g[1] * theta;
      const double* row = &design_.cell_rows[c * size_];
      for (std::size_t j = 0; j < size_; ++j) {
        if (row[j] == 0.0) continue;
        const bool pj = j < p_size_;
        (*gradient)[j] += row[j] * (pj ? l_eta : l_zeta);
        if (hessian == nullptr) continue;
        for (std::size_t k = 0; k < size_; ++k) {
          if (row[k] == 0.0) continue;
          const bool pk = k < p_size_;
          const double second = pj && pk ? l_eta_eta : (!pj && !pk ? l_zeta_zeta : l_eta_zeta);
          (*hessian)[j * size_ + k] += row[j] * row[k] * second;
        }
      }
    }
    return value;
  }

 private:
  const RegressionDesign& design_;
  std::vector<std::vector<std::int32_t>> tables_;
  std::vector<std::int32_t> capacity_;
  std::vector<std::array<std::int32_t, 3>> column_max_;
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
  std::int64_t iterations = 0;
  FitStatus status = FitStatus::not_converged;
};

// Newton's method over the coefficients not fixed (fixed[j] true keeps b[j] as it is), with a
// ridge where the information is not positive definite and a backtracking line search.
// The fit of the model itself (boundaries) stops where theta reaches its floor or p its boundary; the
// profiles and the reduced fits climb on towards the supremum.
Maximum maximise(const CellLikelihood& model, std::vector<double> b, const std::vector<bool>& fixed,
                 bool stop_at_boundaries = false) {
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
    while (!definite) {
      ridge = ridge == 0.0 ? 1e-8 * std::max(largest, 1.0) : ridge * 10.0;
      l = a;
      for (std::size_t i = 0; i < m; ++i) l[i * m + i] += ridge;
      definite = cholesky(l, m);
    }
    cholesky_solve(l, m, step);
    double slope = 0.0;
    double relative_step = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      slope += step[i] * g[free[i]];
      relative_step = std::max(relative_step, std::abs(step[i]) / (1.0 + std::abs(b[free[i]])));
    }
    if (newton && relative_step <= relative_step_tolerance) {
      out.status = FitStatus::converged;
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
    if (smallest_theta < theta_floor) {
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
  return out;
}

double chi_square_upper(double statistic, double df) {
  if (std::isnan(statistic)) return not_available;
  if (!(statistic > 0.0)) return 1.0;
  return chi_square_upper_tail(statistic, df);
}

// The start: the one-sample fit's p and theta as the intercepts.
std::vector<double> start_values(const DataSet& data_set, std::size_t size, std::size_t p_size) {
  std::vector<double> b(size, 0.0);
  const Likelihood likelihood(data_set.rows);
  const MaximumLikelihood ml = likelihood.maximise();
  double p = ml.p;
  if (!(p > 0.0 && p < 1.0)) p = std::clamp(likelihood.binomial_p(), 0.01, 0.99);
  double theta = ml.theta;
  if (!(theta > 1e-6 && std::isfinite(theta))) theta = 0.01;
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
  RegressionResult result;
  result.p_model = p_model.text.empty() ? "1" : p_model.text;
  result.theta_model = theta_model.text.empty() ? "1" : theta_model.text;
  RegressionDesign design;
  std::string error;
  if (!build_regression_design(data_set, p_model, theta_model, design, error)) {
    result.message = error;
    return result;
  }
  if (data_set.units() < 2) {
    result.message = "fewer than 2 units";
    return result;
  }
  const CellLikelihood model(data_set, design);
  const std::size_t size = model.size();
  const std::size_t p_size = model.p_size();
  const std::vector<bool> none_fixed(size, false);
  const std::vector<double> start = start_values(data_set, size, p_size);
  Maximum fit = maximise(model, start, none_fixed, true);
  result.iterations = fit.iterations;
  result.status = fit.status;
  std::vector<bool> held = none_fixed;  // the coefficients inference holds fixed
  if (fit.status == FitStatus::theta_at_zero) {
    // theta runs to 0: with an intercept-only theta the binomial regression is the maximum; otherwise
    // the theta coefficients are kept where the climb reached its floor and p's are fitted under them
    if (theta_model.intercept_only()) fit.b[p_size] = -infinity;
    for (std::size_t j = p_size; j < size; ++j) held[j] = true;
    Maximum under = maximise(model, fit.b, held);
    fit.b = under.b;
    fit.log_likelihood = under.log_likelihood;
    result.message = theta_model.intercept_only()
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
  result.row_cell = design.row_cell;
  result.rows = data_set.rows;
  result.lines = data_set.lines;
  result.lines.resize(data_set.rows.size(), 0);
  result.cell_p.resize(design.cells);
  result.cell_theta.resize(design.cells);
  for (std::size_t c = 0; c < design.cells; ++c) model.cell_parameters(fit.b, c, result.cell_p[c], result.cell_theta[c]);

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
      const auto take_drift = [&](const std::vector<double>& b) {
        std::vector<double> g;
        std::vector<double> h;
        model.evaluate(b, &g, &h);
        std::vector<double> l = free_information(h, profile_free, size);
        std::fill(drift.begin(), drift.end(), 0.0);
        if (!cholesky(l, profile_free.size())) return;
        std::vector<double> cross(profile_free.size());
        for (std::size_t i = 0; i < profile_free.size(); ++i) cross[i] = h[profile_free[i] * size + j];
        cholesky_solve(l, profile_free.size(), cross);
        for (std::size_t i = 0; i < profile_free.size(); ++i) drift[profile_free[i]] = cross[i];
      };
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
        take_drift(last);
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
        take_drift(last);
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
    return std::pair<double, std::size_t>{statistic, df};
  };
  if (inference) {
    const std::pair<const Formula*, std::size_t> sides[] = {{&p_model, 0}, {&theta_model, p_size}};
    for (const auto& [formula, offset] : sides) {
      const std::vector<RegressionDesign::Column>& columns = offset == 0 ? design.p_columns : design.theta_columns;
      for (std::size_t t = 0; t < formula->terms.size(); ++t) {
        bool contained = false;
        for (std::size_t u = 0; u < formula->terms.size(); ++u)
          contained = contained || (u != t && formula->terms[t].within(formula->terms[u]));
        if (contained) continue;
        std::vector<bool> dropped(size, false);
        for (std::size_t c = 0; c < columns.size(); ++c) dropped[offset + c] = columns[c].term_index == t + 1;
        const auto [statistic, df] = reduced_fit(dropped);
        TermTest test;
        test.parameter = offset == 0 ? "p" : "theta";
        test.term = formula->terms[t].label();
        test.df = static_cast<std::int64_t>(df);
        test.lr_statistic = statistic;
        test.p_value = df > 0 ? chi_square_upper(statistic, static_cast<double>(df)) : not_available;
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
