#include "fittool/resample/comparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <sstream>
#include <utility>

#include "fittool/analysis/likelihood.h"
#include "fittool/analysis/probabilities.h"
#include "fittool/resample/random.h"

namespace quillmere::fittool {

namespace {

enum class Hypothesis : std::uint8_t { common_p, common_theta, common_model };

const char* hypothesis_word(Hypothesis h) {
  switch (h) {
    case Hypothesis::common_p: return "common_p";
    case Hypothesis::common_theta: return "common_theta";
    case Hypothesis::common_model: return "common_model";
  }
  return "";
}

StreamPurpose stream_purpose(Hypothesis h) {
  switch (h) {
    case Hypothesis::common_p: return StreamPurpose::compare_common_p;
    case Hypothesis::common_theta: return StreamPurpose::compare_common_theta;
    case Hypothesis::common_model: return StreamPurpose::compare_common_model;
  }
  return StreamPurpose::compare_common_model;
}

// Data sets whose separate fit is an ML point with both parameters meaningful.
bool comparable(FitStatus status) { return status == FitStatus::converged || status == FitStatus::theta_at_zero; }

// The units of one data set as simulated.
using Units = UnitRowSpan;

// A data set's units appended to a pooled fit's rows.
void append_rows(const DataSet& data, UnitRowList& into) {
  for (const UnitRow row : data.rows) into.push_back(row);
}

// The units of all the data sets of a test together, made only for the one model for all.
using PooledRows = std::function<UnitRowList()>;

// The fit under a hypothesis: its maximum and each data set's parameters there (what a bootstrap
// simulates from).
struct NullFit {
  double log_likelihood = not_available;
  double p_common = not_available;
  double theta_common = not_available;
  std::vector<double> p;
  std::vector<double> theta;
};

struct TestOutcome {
  bool failed = false;
  double lr_statistic = not_available;
  NullFit null;
};

// The shared parameter is found to this relative step: finer than the single fits' 1e-10, as the
// slope is corrected for what the inner maximisations leave (below), so it is accurate to second order
// in their steps.
constexpr double shared_step_tolerance = 1e-12;
constexpr int shared_iteration_budget = 100;

// The maximiser over a shared parameter of the sum of the data sets' profiles, from the root of the
// sum's slope. Each profile peaks at its own data set's estimate, so the sum rises below the smallest
// and falls above the largest of them: the root lies in [low, high], and Newton steps are kept in the
// bracket that the slope's signs narrow, bisection where they would leave it. slope(x, d, d2) gives
// the slope and its derivative; scale(x) the size a relative step is measured against.
template <typename Slope, typename Scale>
double shared_maximiser(double low, double high, const Slope& slope, const Scale& scale) {
  double x = 0.5 * (low + high);
  for (int iteration = 0; iteration < shared_iteration_budget; ++iteration) {
    double d = 0.0, d2 = 0.0;
    slope(x, d, d2);
    if (d > 0.0) {
      low = x;
    } else {
      high = x;
    }
    double next = d2 < 0.0 ? x - d / d2 : not_available;
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    const bool done = std::fabs(next - x) <= shared_step_tolerance * scale(next) ||
                      high - low <= shared_step_tolerance * scale(next);
    x = next;
    if (done) break;
  }
  return x;
}

// A data set's own fit, and the quadratic model of its profile in p there: ln L(p, theta(p)) falls
// from the maximum as curvature (p - p_ml)^2 / 2, with curvature = -(h_pp - h_ptheta^2 / h_thetatheta),
// and the maximising theta moves by drift = -h_ptheta / h_thetatheta per unit of p. Both NaN unless
// theta is inside (0, infinity).
struct SeparateFit {
  MaximumLikelihood fit;
  double curvature = not_available;
  double drift = not_available;
};

// The data sets' likelihoods and their own fits, made once: every test that takes a data set (the
// overall tests, each pair it belongs to) reuses them, and each fit under a hypothesis starts from
// them.
struct SeparateFits {
  std::vector<Likelihood> likelihoods;
  std::vector<SeparateFit> fits;
};

// Fits each likelihood, on the pool when one is given.
SeparateFits fit_separately(std::vector<Likelihood> likelihoods, WorkerPool* pool) {
  SeparateFits separate;
  separate.likelihoods = std::move(likelihoods);
  separate.fits.resize(separate.likelihoods.size());
  const auto fit = [&](std::size_t i) {
    const Likelihood& likelihood = separate.likelihoods[i];
    SeparateFit& own = separate.fits[i];
    own.fit = likelihood.maximise();
    if (own.fit.status != FitStatus::converged || !(own.fit.theta > 0.0) || !std::isfinite(own.fit.theta)) return;
    std::array<double, 2> g{};
    std::array<double, 3> h{};
    likelihood.derivatives(own.fit.p, own.fit.theta, g, h);
    if (!(h[2] < 0.0)) return;
    own.curvature = -(h[0] - h[1] * h[1] / h[2]);
    own.drift = -h[1] / h[2];
  };
  if (pool == nullptr) {
    for (std::size_t i = 0; i < separate.fits.size(); ++i) fit(i);
  } else {
    pool->run(static_cast<std::int64_t>(separate.fits.size()),
              [&](unsigned, std::int64_t i) { fit(static_cast<std::size_t>(i)); });
  }
  return separate;
}

SeparateFits fit_separately(std::span<const Units> groups) {
  std::vector<Likelihood> likelihoods;
  likelihoods.reserve(groups.size());
  for (const Units& units : groups) likelihoods.emplace_back(units);
  return fit_separately(std::move(likelihoods), nullptr);
}

// The fit under a common p: the p, and the maximum of the sum of the members' ln L there.
struct CommonP {
  double p = not_available;
  double log_likelihood = not_available;
};

// What a Newton step on the common p needs of each member: the theta-derivatives at the point.
struct MemberSlope {
  double g_theta = 0.0;
  double h_cross = 0.0;
  double h_theta = 0.0;
};

// The joint fit is done when Newton's step is below this relative size: it is then taken, and its
// error, of the order of its square, is at the rounding of the point.
constexpr double joint_step_tolerance = 1e-8;
constexpr int joint_iteration_budget = 30;

// The maximum of sum_i ln L_i(p, theta_i) over p and every member's theta at once, by Newton's method
// from the quadratic models of the members' profiles: p starts at the curvature-weighted mean of the
// separate estimates, each theta where its drift carries it. The Hessian is an arrow (p against each
// theta, the thetas apart), so a step costs one derivative pass per member and the solution of the
// arrow by its Schur complement in p. theta gets each member's theta at the maximum. NaN when a
// member's own theta is not inside, the surface is not concave at a point, a step would leave the
// parameter space or the budget runs out: the profiles' route takes those.
double joint_common_p(const SeparateFits& fitted, std::span<const std::size_t> members, std::span<double> theta,
                      std::span<MemberSlope> slopes) {
  double weights = 0.0, weighted = 0.0;
  for (const std::size_t member : members) {
    const SeparateFit& own = fitted.fits[member];
    if (!(own.curvature > 0.0) || !std::isfinite(own.drift)) return not_available;
    weights += own.curvature;
    weighted += own.curvature * own.fit.p;
  }
  double p = weighted / weights;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const SeparateFit& own = fitted.fits[members[i]];
    const double moved = own.fit.theta + own.drift * (p - own.fit.p);
    theta[i] = moved > 0.0 ? moved : own.fit.theta;
  }
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  for (int iteration = 0; iteration < joint_iteration_budget; ++iteration) {
    // the Schur complement of the thetas' block, and the gradient reduced with it
    double schur = 0.0, reduced = 0.0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      fitted.likelihoods[members[i]].derivatives(p, theta[i], g, h);
      if (!(h[2] < 0.0)) return not_available;
      slopes[i] = {g[1], h[1], h[2]};
      schur += h[0] - h[1] * h[1] / h[2];
      reduced += g[0] - h[1] * g[1] / h[2];
    }
    if (!(schur < 0.0)) return not_available;
    const double dp = -reduced / schur;
    if (!(p + dp > 0.0 && p + dp < 1.0)) return not_available;
    double relative_step = std::fabs(dp) / std::min(p, 1.0 - p);
    for (std::size_t i = 0; i < members.size(); ++i) {
      const MemberSlope& s = slopes[i];
      const double dtheta = -(s.g_theta + s.h_cross * dp) / s.h_theta;
      if (!(theta[i] + dtheta > 0.0)) return not_available;
      relative_step = std::max(relative_step, std::fabs(dtheta) / theta[i]);
      theta[i] += dtheta;
    }
    p += dp;
    if (relative_step <= joint_step_tolerance) return p;
  }
  return not_available;
}

// The common-p fit of the members, theta getting each one's theta there: the separate fits themselves
// when every member has the same estimate, the joint Newton fit where it converges, and otherwise the
// root of the summed profiles' slope (which takes thetas at 0 and surfaces that are not concave).
CommonP fit_common_p(const SeparateFits& fitted, std::span<const std::size_t> members, std::span<double> theta,
                     std::span<MemberSlope> slopes) {
  const std::size_t k = members.size();
  const auto likelihoods = [&](std::size_t i) -> const Likelihood& { return fitted.likelihoods[members[i]]; };
  double low = 1.0, high = 0.0;
  for (const std::size_t member : members) {
    low = std::min(low, fitted.fits[member].fit.p);
    high = std::max(high, fitted.fits[member].fit.p);
  }
  CommonP common;
  if (!(high > low)) {
    // ln L is the separate fits' own; each theta is still taken as its profile's at p, which the
    // bootstrap simulates from
    common.p = low;
    common.log_likelihood = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
      theta[i] = fitted.fits[members[i]].fit.theta;
      likelihoods(i).theta_at_p(common.p, theta[i]);
      common.log_likelihood += fitted.fits[members[i]].fit.log_likelihood;
    }
    return common;
  }
  common.p = joint_common_p(fitted, members, theta, slopes);
  if (std::isnan(common.p)) {
    for (std::size_t i = 0; i < k; ++i) theta[i] = fitted.fits[members[i]].fit.theta;
    // d/dp of a profile is the partial derivative at the profile's theta (its theta-slope is 0
    // there, or theta is held at 0); its derivative is h_pp - h_pt^2 / h_tt inside, h_pp at 0.
    // The inner maximum is found to a relative step of 1e-6 only: the slope is taken at the
    // theta one Newton step further, g_p - h_pt g_t / h_tt, which leaves an error of second order.
    const auto slope = [&](double p, double& d, double& d2) {
      std::array<double, 2> g{};
      std::array<double, 3> h{};
      for (std::size_t i = 0; i < k; ++i) {
        likelihoods(i).theta_at_p(p, theta[i]);
        likelihoods(i).derivatives(p, theta[i], g, h);
        const bool inside = theta[i] > 0.0;
        d += inside ? g[0] - h[1] * g[1] / h[2] : g[0];
        d2 += inside ? h[0] - h[1] * h[1] / h[2] : h[0];
      }
    };
    common.p = shared_maximiser(low, high, slope, [](double p) { return std::min(p, 1.0 - p); });
    common.log_likelihood = 0.0;
    for (std::size_t i = 0; i < k; ++i) common.log_likelihood += likelihoods(i).profile_at_p(common.p, theta[i]);
    return common;
  }
  common.log_likelihood = 0.0;
  for (std::size_t i = 0; i < k; ++i) common.log_likelihood += likelihoods(i).log_likelihood(common.p, theta[i]);
  return common;
}

// The test of the hypothesis over the data sets members (indices into fitted); pooled gives their
// units together for the one model for all.
TestOutcome likelihood_ratio(Hypothesis hypothesis, const SeparateFits& fitted, std::span<const std::size_t> members,
                             const PooledRows& pooled) {
  TestOutcome outcome;
  const std::size_t k = members.size();
  double separate_total = 0.0;
  for (const std::size_t member : members) {
    const MaximumLikelihood& own = fitted.fits[member].fit;
    if (!comparable(own.status)) {
      outcome.failed = true;
      return outcome;
    }
    separate_total += own.log_likelihood;
  }
  const auto likelihoods = [&](std::size_t i) -> const Likelihood& { return fitted.likelihoods[members[i]]; };
  const auto separate = [&](std::size_t i) -> const MaximumLikelihood& { return fitted.fits[members[i]].fit; };

  NullFit& null = outcome.null;
  null.p.resize(k);
  null.theta.resize(k);
  switch (hypothesis) {
    case Hypothesis::common_p: {
      std::vector<MemberSlope> slopes(k);
      const CommonP common = fit_common_p(fitted, members, null.theta, slopes);
      null.p_common = common.p;
      null.log_likelihood = common.log_likelihood;
      std::fill(null.p.begin(), null.p.end(), common.p);
      break;
    }
    case Hypothesis::common_theta: {
      double low = std::numeric_limits<double>::infinity(), high = 0.0;
      for (std::size_t i = 0; i < k; ++i) {
        low = std::min(low, separate(i).theta);
        high = std::max(high, separate(i).theta);
      }
      null.theta_common = low;
      std::vector<double> p(k);
      for (std::size_t i = 0; i < k; ++i) p[i] = separate(i).p;
      if (high > low) {
        // As for p, with the roles exchanged: ln L is strictly concave in p, so p is always inside.
        const auto slope = [&](double theta, double& d, double& d2) {
          std::array<double, 2> g{};
          std::array<double, 3> h{};
          for (std::size_t i = 0; i < k; ++i) {
            likelihoods(i).profile_at_theta(theta, p[i]);
            likelihoods(i).derivatives(p[i], theta, g, h);
            d += g[1] - h[1] * g[0] / h[0];
            d2 += h[2] - h[1] * h[1] / h[0];
          }
        };
        // theta = 0 is the maximiser when the summed slope does not rise from it.
        double d0 = 0.0, d2_0 = 0.0;
        if (low == 0.0) slope(0.0, d0, d2_0);
        const bool at_zero = low == 0.0 && d0 <= 0.0;
        null.theta_common = at_zero ? 0.0 : shared_maximiser(low, high, slope, [](double theta) { return theta; });
      }
      null.log_likelihood = high > low ? 0.0 : separate_total;
      for (std::size_t i = 0; i < k; ++i) {
        null.theta[i] = null.theta_common;
        null.p[i] = p[i];
        const double value = likelihoods(i).profile_at_theta(null.theta_common, null.p[i]);
        if (high > low) null.log_likelihood += value;
      }
      break;
    }
    case Hypothesis::common_model: {
      const MaximumLikelihood all = Likelihood(pooled()).maximise();
      if (!comparable(all.status)) {
        outcome.failed = true;
        return outcome;
      }
      null.log_likelihood = all.log_likelihood;
      null.p_common = all.p;
      null.theta_common = all.theta;
      std::fill(null.p.begin(), null.p.end(), all.p);
      std::fill(null.theta.begin(), null.theta.end(), all.theta);
      break;
    }
  }
  if (!std::isfinite(null.log_likelihood)) {
    outcome.failed = true;
    return outcome;
  }
  outcome.lr_statistic = std::max(0.0, 2.0 * (separate_total - null.log_likelihood));
  return outcome;
}

// The test over all the groups, fitted here (the bootstrap's replicates).
TestOutcome likelihood_ratio(Hypothesis hypothesis, std::span<const Units> groups) {
  std::vector<std::size_t> members(groups.size());
  std::iota(members.begin(), members.end(), std::size_t{0});
  return likelihood_ratio(hypothesis, fit_separately(groups), members, [&] {
    UnitRowList rows;
    for (const Units& units : groups)
      for (const UnitRow row : units) rows.push_back(row);
    return rows;
  });
}

std::int64_t degrees_of_freedom(Hypothesis hypothesis, std::size_t data_sets) {
  const auto k = static_cast<std::int64_t>(data_sets);
  return hypothesis == Hypothesis::common_model ? 2 * (k - 1) : k - 1;
}

// The p-value of an LR statistic: 1 at 0 (and for a statistic below it by rounding).
double lr_p_value(double statistic, std::int64_t df) {
  if (!(statistic > 0.0)) return 1.0;
  return chi_square_upper_tail(statistic, static_cast<double>(df));
}

// Replicates of one overall test, simulated at its null fit.
void bootstrap_test(Hypothesis hypothesis, std::span<const DataSet* const> sets, const TestOutcome& observed,
                    const BootstrapOptions& options, WorkerPool& pool, ComparisonRow& row) {
  struct Worker {
    std::vector<UnitRowList> rows;
    std::vector<std::int64_t> draws;
    std::vector<Units> groups;
    std::int64_t failures = 0;
    std::int64_t reached = 0;
  };
  std::vector<Worker> workers(pool.size());
  pool.run(options.replicates, [&](unsigned index, std::int64_t replicate) {
    Worker& worker = workers[index];
    worker.rows.resize(sets.size());
    worker.groups.resize(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const DataSet& data = *sets[i];
      Xoshiro256StarStar stream =
          replicate_stream(options.seed, data.file, data.set_number, stream_purpose(hypothesis), replicate);
      const double p = observed.null.p[i];
      const double theta = observed.null.theta[i];
      draw_rows(
          data.rows, [&](std::int32_t n) { return beta_binomial_variate(stream, n, p, theta); }, worker.rows[i],
          worker.draws);
      worker.groups[i] = worker.rows[i];
    }
    const TestOutcome simulated = likelihood_ratio(hypothesis, worker.groups);
    if (simulated.failed) {
      ++worker.failures;
    } else if (simulated.lr_statistic >= observed.lr_statistic) {
      ++worker.reached;
    }
  });
  std::int64_t failures = 0, reached = 0;
  for (const Worker& worker : workers) {
    failures += worker.failures;
    reached += worker.reached;
  }
  row.bootstrap_replicates = options.replicates;
  row.bootstrap_failures = failures;
  row.p_value_bootstrap =
      (1.0 + static_cast<double>(reached)) / (1.0 + static_cast<double>(options.replicates - failures));
}

// The test of a common p for the pair (a, b) of fitted's data sets.
PairTest test_pair(const SeparateFits& fitted, std::size_t a, std::size_t b) {
  const std::size_t pair[2] = {a, b};
  const TestOutcome outcome = likelihood_ratio(Hypothesis::common_p, fitted, pair, {});
  PairTest test;
  if (outcome.failed) return test;
  test.p_common = outcome.null.p_common;
  test.lr_statistic = outcome.lr_statistic;
  test.p_value = lr_p_value(outcome.lr_statistic, 1);
  return test;
}

// Holm's adjustment of the p-values p_value(i) of the indices in order (increasing), each handed to
// adjusted(i, value); ties keep their order, which gives them one value.
template <typename PValue, typename Adjusted>
void holm_over(std::vector<std::size_t> order, const PValue& p_value, const Adjusted& adjusted) {
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p_value(a) < p_value(b); });
  const std::size_t m = order.size();
  double running = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const double scaled = std::min(1.0, static_cast<double>(m - j) * p_value(order[j]));
    running = std::max(running, scaled);
    adjusted(order[j], running);
  }
}

}  // namespace

std::vector<double> holm_adjust(std::span<const double> p_values) {
  std::vector<std::size_t> order(p_values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<double> adjusted(p_values.size());
  holm_over(
      std::move(order), [&](std::size_t i) { return p_values[i]; },
      [&](std::size_t i, double value) { adjusted[i] = value; });
  return adjusted;
}

CommonTheta common_theta(std::span<const DataSet> sets, std::span<const DataSetResult> results) {
  std::vector<Likelihood> likelihoods;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i].generation && comparable(results[i].status)) likelihoods.emplace_back(sets[i].rows);
  }
  CommonTheta common;
  if (likelihoods.empty()) return common;
  std::vector<std::size_t> everyone(likelihoods.size());
  std::iota(everyone.begin(), everyone.end(), std::size_t{0});
  const TestOutcome outcome =
      likelihood_ratio(Hypothesis::common_theta, fit_separately(std::move(likelihoods), nullptr), everyone, {});
  if (outcome.failed) return common;
  common.theta = outcome.null.theta_common;
  common.data_sets = static_cast<std::int64_t>(everyone.size());
  return common;
}

Comparison compare_data_sets(std::span<const DataSet> sets, std::span<const DataSetResult> results,
                             const BootstrapOptions& options, WorkerPool& pool) {
  Comparison comparison;
  std::vector<const DataSet*> taken;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i].generation && comparable(results[i].status)) {
      taken.push_back(&sets[i]);
      continue;
    }
    std::ostringstream why;
    why << sets[i].file << ", set " << sets[i].set_number << " (" << sets[i].title << "): status "
        << status_word(results[i].status) << "; the comparisons take data sets whose fit converged or has theta at 0";
    comparison.left_out.push_back(why.str());
  }
  const std::size_t k = taken.size();
  if (k < 2) return comparison;

  std::vector<Likelihood> likelihoods;
  likelihoods.reserve(k);
  comparison.data_sets.reserve(k);
  for (const DataSet* data : taken) {
    likelihoods.emplace_back(data->rows);
    comparison.data_sets.push_back({data->file, data->set_number, data->title});
  }
  const SeparateFits fitted = fit_separately(std::move(likelihoods), &pool);
  std::vector<std::size_t> everyone(k);
  std::iota(everyone.begin(), everyone.end(), std::size_t{0});
  const PooledRows pooled = [&] {
    UnitRowList rows;
    for (const DataSet* data : taken) append_rows(*data, rows);
    return rows;
  };
  for (const Hypothesis hypothesis : {Hypothesis::common_p, Hypothesis::common_theta, Hypothesis::common_model}) {
    ComparisonRow row;
    row.kind = "overall";
    row.hypothesis = hypothesis_word(hypothesis);
    row.data_sets = static_cast<std::int64_t>(k);
    row.df = degrees_of_freedom(hypothesis, k);
    const TestOutcome outcome = likelihood_ratio(hypothesis, fitted, everyone, pooled);
    if (!outcome.failed) {
      row.lr_statistic = outcome.lr_statistic;
      row.p_common = outcome.null.p_common;
      row.theta_common = outcome.null.theta_common;
      row.p_value = lr_p_value(outcome.lr_statistic, *row.df);
      if (options.replicates > 0) bootstrap_test(hypothesis, taken, outcome, options, pool, row);
    }
    comparison.overall.push_back(std::move(row));
  }

  // Every pair on the pool, a task for each first data set a: its pairs (a, b) follow those of the
  // data sets before it, each in its own place, so no value depends on which worker ran it.
  comparison.pairs.resize(k * (k - 1) / 2);
  pool.run(static_cast<std::int64_t>(k - 1), [&](unsigned, std::int64_t first) {
    const auto a = static_cast<std::size_t>(first);
    std::size_t at = a * (k - 1) - a * (a - 1) / 2;
    for (std::size_t b = a + 1; b < k; ++b) comparison.pairs[at++] = test_pair(fitted, a, b);
  });
  // Holm's adjustment over the pairs that have a p-value; a failed pair stays NA and is not counted.
  std::vector<std::size_t> tested;
  for (std::size_t at = 0; at < comparison.pairs.size(); ++at) {
    if (!std::isnan(comparison.pairs[at].p_value)) tested.push_back(at);
  }
  holm_over(
      std::move(tested), [&](std::size_t at) { return comparison.pairs[at].p_value; },
      [&](std::size_t at, double value) { comparison.pairs[at].p_value_holm = value; });
  return comparison;
}

}  // namespace quillmere::fittool
