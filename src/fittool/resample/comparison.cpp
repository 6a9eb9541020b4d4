#include "fittool/resample/comparison.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numeric>
#include <sstream>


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

// The units of one data set, as given or as simulated.
using Units = UnitRowSpan;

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

// The data sets' likelihoods and their own fits, made once: every test that takes a data set (the
// overall tests, each pair it belongs to) reuses them, and each pair's fit under its hypothesis starts
// from the two single fits.
struct SeparateFits {
  std::vector<Likelihood> likelihoods;
  std::vector<MaximumLikelihood> fits;
};

SeparateFits fit_separately(std::span<const Units> groups) {
  SeparateFits separate;
  separate.likelihoods.reserve(groups.size());
  separate.fits.reserve(groups.size());
  for (const Units& units : groups) {
    separate.likelihoods.emplace_back(units);
    separate.fits.push_back(separate.likelihoods.back().maximise());
  }
  return separate;
}

// The test of the hypothesis over the data sets members (indices into separate and groups).
TestOutcome likelihood_ratio(Hypothesis hypothesis, const SeparateFits& fitted, std::span<const std::size_t> members,
                             std::span<const Units> groups) {
  TestOutcome outcome;
  const std::size_t k = members.size();
  std::vector<const Likelihood*> likelihood_of(k);
  std::vector<MaximumLikelihood> separate(k);
  double separate_total = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    likelihood_of[i] = &fitted.likelihoods[members[i]];
    separate[i] = fitted.fits[members[i]];
    if (!comparable(separate[i].status)) {
      outcome.failed = true;
      return outcome;
    }
    separate_total += separate[i].log_likelihood;
  }
  const auto likelihoods = [&](std::size_t i) -> const Likelihood& { return *likelihood_of[i]; };

  NullFit& null = outcome.null;
  null.p.resize(k);
  null.theta.resize(k);
  switch (hypothesis) {
    case Hypothesis::common_p: {
      double low = 1.0, high = 0.0;
      for (const MaximumLikelihood& fit : separate) {
        low = std::min(low, fit.p);
        high = std::max(high, fit.p);
      }
      // When every data set has the same estimate, the separate fits are the fit under the hypothesis.
      null.p_common = low;
      std::vector<double> theta(k);
      for (std::size_t i = 0; i < k; ++i) theta[i] = separate[i].theta;
      if (high > low) {
        // d/dp of a profile is the partial derivative at the profile's theta (its theta-slope is 0
        // there, or theta is held at 0); its derivative is h_pp - h_pt^2 / h_tt inside, h_pp at 0.
        // The inner maximum is found to a relative step of 1e-10 only: the slope is taken at the
        // theta one Newton step further, g_p - h_pt g_t / h_tt, which leaves an error of second order.
        const auto slope = [&](double p, double& d, double& d2) {
          std::array<double, 2> g{};
          std::array<double, 3> h{};
          for (std::size_t i = 0; i < k; ++i) {
            likelihoods(i).profile_at_p(p, theta[i]);
            likelihoods(i).derivatives(p, theta[i], g, h);
            const bool inside = theta[i] > 0.0;
            d += inside ? g[0] - h[1] * g[1] / h[2] : g[0];
            d2 += inside ? h[0] - h[1] * h[1] / h[2] : h[0];
          }
        };
        null.p_common = shared_maximiser(low, high, slope, [](double p) { return std::min(p, 1.0 - p); });
      }
      null.log_likelihood = high > low ? 0.0 : separate_total;
      for (std::size_t i = 0; i < k; ++i) {
        null.p[i] = null.p_common;
        null.theta[i] = theta[i];
        const double value = likelihoods(i).profile_at_p(null.p_common, null.theta[i]);
        if (high > low) null.log_likelihood += value;
      }
      break;
    }
    case Hypothesis::common_theta: {
      double low = std::numeric_limits<double>::infinity(), high = 0.0;
      for (const MaximumLikelihood& fit : separate) {
        low = std::min(low, fit.theta);
        high = std::max(high, fit.theta);
      }
      null.theta_common = low;
      std::vector<double> p(k);
      for (std::size_t i = 0; i < k; ++i) p[i] = separate[i].p;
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
      UnitRowList rows;
      for (const std::size_t member : members)
        for (const UnitRow& row : groups[member]) rows.push_back(row);
      const MaximumLikelihood pooled = Likelihood(rows).maximise();
      if (!comparable(pooled.status)) {
        outcome.failed = true;
        return outcome;
      }
      null.log_likelihood = pooled.log_likelihood;
      null.p_common = pooled.p;
      null.theta_common = pooled.theta;
      std::fill(null.p.begin(), null.p.end(), pooled.p);
      std::fill(null.theta.begin(), null.theta.end(), pooled.theta);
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
  return likelihood_ratio(hypothesis, fit_separately(groups), members, groups);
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

}  // namespace

std::vector<double> holm_adjust(std::span<const double> p_values) {
  const std::size_t m = p_values.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p_values[a] < p_values[b]; });
  std::vector<double> adjusted(m);
  double running = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    const double scaled = std::min(1.0, static_cast<double>(m - j) * p_values[order[j]]);
    running = std::max(running, scaled);
    adjusted[order[j]] = running;
  }
  return adjusted;
}

CommonTheta common_theta(std::span<const DataSet> sets, std::span<const DataSetResult> results) {
  std::vector<Units> groups;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (!sets[i].generation && comparable(results[i].status)) groups.push_back(Units{sets[i].rows});
  }
  CommonTheta common;
  if (groups.empty()) return common;
  const TestOutcome outcome = likelihood_ratio(Hypothesis::common_theta, groups);
  if (outcome.failed) return common;
  common.theta = outcome.null.theta_common;
  common.data_sets = static_cast<std::int64_t>(groups.size());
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
  if (taken.size() < 2) return comparison;

  const auto units_of = [](const DataSet& data) { return Units{data.rows}; };
  std::vector<Units> groups;
  for (const DataSet* data : taken) groups.push_back(units_of(*data));

  const SeparateFits fitted = fit_separately(groups);
  std::vector<std::size_t> everyone(groups.size());
  std::iota(everyone.begin(), everyone.end(), std::size_t{0});
  for (const Hypothesis hypothesis : {Hypothesis::common_p, Hypothesis::common_theta, Hypothesis::common_model}) {
    ComparisonRow row;
    row.kind = "overall";
    row.hypothesis = hypothesis_word(hypothesis);
    row.data_sets = static_cast<std::int64_t>(taken.size());
    row.df = degrees_of_freedom(hypothesis, taken.size());
    const TestOutcome outcome = likelihood_ratio(hypothesis, fitted, everyone, groups);
    if (!outcome.failed) {
      row.lr_statistic = outcome.lr_statistic;
      row.p_common = outcome.null.p_common;
      row.theta_common = outcome.null.theta_common;
      row.p_value = lr_p_value(outcome.lr_statistic, *row.df);
      if (options.replicates > 0) bootstrap_test(hypothesis, taken, outcome, options, pool, row);
    }
    comparison.rows.push_back(row);
  }

  // every pair's row made in place once, and moved, not copied, into the table
  std::vector<ComparisonRow> pairs;
  pairs.reserve(taken.size() * (taken.size() - 1) / 2);
  for (std::size_t a = 0; a < taken.size(); ++a) {
    for (std::size_t b = a + 1; b < taken.size(); ++b) {
      ComparisonRow row;
      row.kind = "pairwise";
      row.hypothesis = "common_p";
      row.data_sets = 2;
      row.file_a = taken[a]->file;
      row.set_a = taken[a]->set_number;
      row.title_a = taken[a]->title;
      row.file_b = taken[b]->file;
      row.set_b = taken[b]->set_number;
      row.title_b = taken[b]->title;
      row.df = 1;
      const std::size_t pair[2] = {a, b};
      const TestOutcome outcome = likelihood_ratio(Hypothesis::common_p, fitted, pair, groups);
      if (!outcome.failed) {
        row.lr_statistic = outcome.lr_statistic;
        row.p_common = outcome.null.p_common;
        row.p_value = lr_p_value(outcome.lr_statistic, 1);
      }
      pairs.push_back(row);
    }
  }
  // Holm's adjustment over the pairs that have a p-value; a failed pair stays NA and is not counted.
  std::vector<double> raw;
  for (const ComparisonRow& row : pairs) {
    if (!std::isnan(row.p_value)) raw.push_back(row.p_value);
  }
  const std::vector<double> adjusted = holm_adjust(raw);
  std::size_t next = 0;
  for (ComparisonRow& row : pairs) {
    if (!std::isnan(row.p_value)) row.p_value_holm = adjusted[next++];
  }
  comparison.rows.reserve(comparison.rows.size() + pairs.size());
  comparison.rows.insert(comparison.rows.end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
  return comparison;
}

}  // namespace quillmere::fittool
