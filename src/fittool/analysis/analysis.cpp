/*
 * Turns one data set into one result: generation requests give expected frequencies only, unusable
 * units give a rejected row with a reason, and everything else is fitted. A fit goes from the
 * moment estimates to the maximum likelihood search, whose status then decides which later results
 * are filled. The binomial figures, dispersion tests and size bands come before the exit for a
 * search that did not converge; the likelihood ratio, standard errors, intervals, profile and
 * frequency table come after it. Each step writes into the same result and later steps read
 * earlier fields, so the order of calls matters. Fields that a path skips keep the values the
 * result was built with.
 */
#include "fittool/analysis/analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <vector>


#include "estimate/mle_codes.h"
#include "estimate/moments.h"
#include "fittool/analysis/dispersion_tests.h"
#include "fittool/analysis/frequencies.h"
#include "fittool/analysis/probabilities.h"
#include "fittool/analysis/intervals.h"
#include "fittool/analysis/likelihood.h"
#include "fittool/analysis/power_law.h"
#include "fittool/model/defaults.h"
#include "fittool/model/naming.h"

namespace quillmere::fittool {

namespace {

// The common start of the generated, rejected and fitted results: only what identifies the data
// set is copied, and the caller sets the status and the figures.
DataSetResult described(const DataSet& data) {
  DataSetResult result;
  result.file = data.file;
  result.set_number = data.set_number;
  result.title = data.title;
  result.layout = data.layout;
  return result;
}

// Why the units cannot be analysed, or empty when they can. A fault names the first unit of its row.
std::string rejection(const DataSet& data) {
  // Held in 64 bits so that most + 1 can be formed and stand for "too many".
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  std::int64_t units = 0;
  // The running total stops at 2147483648, one above the limit, and a negative count adds 0 so
  // that it cannot cancel other rows. Counts of 3 and -1 total 3 and pass the two checks on the
  // total; the loop over the rows then reports the -1.
  for (const UnitRow& row : data.rows) units = std::min(most + 1, units + std::max<std::int64_t>(row.count, 0));
  if (units < 2) return "fewer than 2 units (" + std::to_string(units) + ")";
  if (units > most) return "more units than the tail counts hold (2147483647)";
  // From here units is the number of units before the current row. After rows with counts 3 and 2,
  // a fault in the third row is reported as unit 6.
  units = 0;
  for (const UnitRow& row : data.rows) {
    if (row.count < 1 || row.n < 1 || row.x < 0 || row.x > row.n) {
      // the message is made only here, for the row at fault
      const std::string unit = "unit " + std::to_string(units + 1);
      // Tested in the order count, n, x, so the message about x is reached only when the count and
      // n are both at least 1.
      if (row.count < 1) return unit + " has a count of " + std::to_string(row.count) + " (at least 1 expected)";
      if (row.n < 1) return unit + " has n = " + std::to_string(row.n) + " (at least 1 expected)";
      return unit + " has x = " + std::to_string(row.x) + " outside 0.." + std::to_string(row.n);
    }
    units += row.count;
  }
  return {};
}

DataSetResult generated(const DataSet& data) {
  DataSetResult result = described(data);
  result.status = FitStatus::generated;
  result.units = data.generated_units;
  // The ranges are written as negated conditions so that a NaN p or theta is rejected too; p < 0
  // || p > 1 would let NaN through.
  if (data.generated_units < 1 || data.generated_size < 1 || !(data.given_p >= 0.0 && data.given_p <= 1.0) ||
      !(data.given_theta >= 0.0)) {
    result.status = FitStatus::rejected;
    result.message = "generation mode needs units and a unit size of at least 1, 0 <= p <= 1 and theta >= 0";
    return result;
  }
  result.observations = data.generated_units * data.generated_size;
  result.n_min = data.generated_size;
  result.n_max = data.generated_size;
  result.n_mean = data.generated_size;
  // Indexed by unit size, with every unit in the last entry: 40 units of size 3 give {0, 0, 0,
  // 40}. Its length, 4, is also the number of table rows, one for each x from 0 to 3.
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(data.generated_size) + 1, 0);
  sizes.back() = data.generated_units;
  const auto rows = sizes.size();
  result.table.expected_bb.resize(rows);
  result.table.expected_binomial.resize(rows);
  // Nothing was observed, so there is no goodness of fit to pool classes for; 0 marks a row
  // without a class, as goodness_of_fit numbers classes from 1.
  result.table.class_bb.assign(rows, 0);
  result.table.class_binomial.assign(rows, 0);
  expected_frequencies(sizes, data.given_p, data.given_theta, result.table.expected_bb);
  expected_frequencies(sizes, data.given_p, 0.0, result.table.expected_binomial);
  result.message = "generation mode: expected frequencies of " + std::to_string(data.generated_units) +
                   " units of size " + std::to_string(data.generated_size) + " at p = " +
                   shortest_text(data.given_p) + ", theta = " + shortest_text(data.given_theta);
  return result;
}

// Needs at least one row, which rejection has ensured by the time analyse calls this.
void describe_data(const DataSet& data, const Likelihood& likelihood, DataSetResult& result) {
  result.units = likelihood.units();
  result.observations = likelihood.observations();
  result.affected = likelihood.affected();
  std::int32_t smallest = data.rows.front().n;
  std::int32_t largest = smallest;
  for (const UnitRow& row : data.rows) {
    smallest = std::min(smallest, row.n);
    largest = std::max(largest, row.n);
  }
  result.n_min = smallest;
  result.n_max = largest;
  // The mean is over units, not rows: 3 units of n = 5 in one row and 1 unit of n = 20 in another
  // give 35 / 4 = 8.75.
  result.n_mean = static_cast<double>(result.observations) / static_cast<double>(result.units);
}

// The classic weighted moment estimates, where their preconditions hold, without the report's cap on
// theta: +infinity where the moment correlation reaches 1 (every unit all or nothing).
void moment_estimates(const DataSet& data, const Likelihood& likelihood, DataSetResult& result) {
  // On this return p_moment and theta_moment stay as the result was built, and analyse hands them
  // to maximise in that state.
  if (!likelihood.has_tail_counts() || likelihood.all_of_size_one()) return;
  // Over the rows in the order read (so a file of one unit a row sums as it always did), with nothing
  // stored per row.
  double units = 0.0;
  for (const UnitRow& row : data.rows) units += static_cast<double>(row.count);
  double p = 0.0;
  double theta = 0.0;
  estimate_moments_over(
      data.rows.size(), units,
      [&](std::size_t i) {
        const UnitRow& row = data.rows[i];
        // The count is the row's weight, so a row of 3 units weighs as much as three rows of one
        // unit.
        return MomentRow{row.x, row.n, static_cast<double>(row.count)};
      },
      std::numeric_limits<double>::infinity(), p, theta);
  result.p_moment = p;
  result.theta_moment = theta;
}

// The text that goes with a fit's status. A converged fit falls to the default and gets an empty
// message, to which analyse may still add a note about the table.
std::string status_message(const MaximumLikelihood& ml, const Likelihood& likelihood) {
  switch (ml.status) {
    case FitStatus::theta_at_zero:
      return "the binomial is the ML fit (theta = 0: the likelihood does not rise in theta there); no standard "
             "errors or covariance on the boundary";
    case FitStatus::theta_not_identifiable:
      return "every unit has n = 1, so theta cannot be estimated; p is the binomial estimate; no standard errors "
             "or covariance; no homogeneity p-value, as its statistic is N whatever the data";
    case FitStatus::p_at_boundary:
      return std::string("every unit has x = ") + (likelihood.all_unaffected() ? "0" : "n") +
             ", so p = " + (likelihood.all_unaffected() ? "0" : "1") +
             " and theta cannot be estimated; no standard errors or covariance";
    case FitStatus::theta_at_infinity:
      return "every unit has x = 0 or x = n: the likelihood rises in theta towards a finite limit that no finite "
             "theta reaches (theta = Inf, loglik_bb the limit, p the share of units with x = n); no standard errors "
             "or covariance";
    case FitStatus::not_converged:
      return "the maximisation did not converge within " + std::to_string(iteration_budget) +
             " iterations; p_ml and theta_ml are its last point, and no inference is given";
    default:
      return {};
  }
}

// Inverts the 2 x 2 matrix by hand, with h holding the second derivatives in the order pp,
// p-theta, theta-theta. For h = {-4, 1, -1}, det is 3, so se_p = sqrt(1/3) = 0.577, se_theta =
// sqrt(4/3) = 1.155 and the covariance is 1/3.
void standard_errors(const Likelihood& likelihood, const MaximumLikelihood& ml, DataSetResult& result) {
  std::array<double, 2> g{};
  std::array<double, 3> h{};
  likelihood.derivatives(ml.p, ml.theta, g, h);
  // The inverse of the observed information -H.
  const double det = h[0] * h[2] - h[1] * h[1];
  // The point must be a strict maximum. h[0] < 0 with det > 0 forces h[2] < 0 as well, so both
  // square roots below are of positive numbers. NaN fails the test too, and the three fields are
  // then left unset.
  if (!(h[0] < 0.0 && det > 0.0)) return;
  result.se_p = std::sqrt(-h[2] / det);
  result.se_theta = std::sqrt(-h[0] / det);
  result.cov_p_theta = h[1] / det;
}

// Sets the observed and expected frequencies of each x from 0 to the largest n, then tests each
// model's fit. It reads n_max and p_binomial from result, so both must be set before the call.
void frequency_table(const DataSet& data, const MaximumLikelihood& ml, DataSetResult& result) {
  const auto largest = static_cast<std::int32_t>(*result.n_max);
  const auto rows = static_cast<std::size_t>(largest) + 1;
  FrequencyRows& table = result.table;
  table.observed.assign(rows, 0);
  // x indexes the table directly; this stays in range because rejection has checked 0 <= x <= n
  // for each row.
  for (const UnitRow& row : data.rows) table.observed[static_cast<std::size_t>(row.x)] += row.count;
  table.expected_bb.assign(rows, 0.0);
  table.expected_binomial.assign(rows, 0.0);
  table.class_bb.assign(rows, 0);
  table.class_binomial.assign(rows, 0);

  // Units are counted by size because sizes may be mixed: the expected frequency of x is the sum
  // of each unit's probability of x at its own n.
  const std::vector<std::int64_t> sizes = count_sizes(data.rows, largest);
  // theta has no value where it cannot be estimated; every theta gives the same probabilities there.
  const double theta = std::isnan(ml.theta) ? 0.0 : ml.theta;
  // the two models' work in the same room, taken once
  FrequencyRoom room;
  expected_frequencies(sizes, ml.p, theta, table.expected_bb, room);
  expected_frequencies(sizes, result.p_binomial, 0.0, table.expected_binomial, room);

  std::vector<std::int32_t> observed(rows);
  // The narrowing cannot lose anything: rejection limits the total number of units to 2147483647,
  // and no single frequency exceeds the total.
  for (std::size_t x = 0; x < rows; ++x) observed[x] = static_cast<std::int32_t>(table.observed[x]);
  // The 2 here and the 1 below are the fitted parameters, p with theta and p alone. They come off
  // the degrees of freedom: one class left after pooling gives 1 - 1 - 2 = -2 here and -1 for the
  // binomial.
  result.gof_bb = goodness_of_fit(table.expected_bb, observed, largest, data.min_expected, 2, table.class_bb, room);
  result.gof_binomial = goodness_of_fit(table.expected_binomial, observed, largest, data.min_expected, 1,
                                        table.class_binomial, room);
}

}  // namespace

DataSetResult rejected(const DataSet& data, std::string why) {
  DataSetResult result = described(data);
  // the totals as the data give them, so a rejected row still shows what was read
  for (const UnitRow& row : data.rows) {
    // Counts weight the totals: a row of 3 units with x = 1 and n = 5 adds 3 units, 15
    // observations and 3 affected.
    result.units += row.count;
    result.observations += row.count * row.n;
    result.affected += row.count * row.x;
  }
  result.status = FitStatus::rejected;
  result.message = std::move(why);
  return result;
}

DataSetResult analyse(const DataSet& data, const AnalysisOptions& options) {
  // Must come before rejection, which judges the rows: a generation request describes its units by
  // number and size instead and would be refused for having fewer than 2.
  if (data.generation) return generated(data);
  if (std::string reason = rejection(data); !reason.empty()) return rejected(data, std::move(reason));
  DataSetResult result = described(data);

  const Likelihood likelihood(data.rows);
  describe_data(data, likelihood, result);
  moment_estimates(data, likelihood, result);

  // Takes the moment estimates, so moment_estimates has to run first.
  const MaximumLikelihood ml = likelihood.maximise(result.p_moment, result.theta_moment);
  result.status = ml.status;
  result.iterations = ml.iterations;
  result.message = status_message(ml, likelihood);
  result.p_ml = ml.p;
  result.theta_ml = ml.theta;
  // The limit is written out because Inf / (1 + Inf) is NaN. A finite theta of 0.5 gives rho =
  // 1/3, and a NaN theta leaves rho NaN.
  result.rho_ml = std::isinf(ml.theta) ? 1.0 : ml.theta / (1.0 + ml.theta);
  result.p_binomial = likelihood.binomial_p();
  const bool varying = result.n_min && result.n_max && *result.n_min != *result.n_max;
  // The finiteness tests leave out fits with theta at infinity or not estimable. A search that did
  // not converge can still get a band, drawn at its last point.
  if (options.band_sizes > 1 && varying && *result.n_max <= frequency_table_largest_size && std::isfinite(ml.p) &&
      std::isfinite(ml.theta))
    result.band = size_band(data.rows, ml.p, ml.theta, result.p_binomial, static_cast<std::size_t>(options.band_sizes));
  // band_sizes also switches these classes on, but its value does not change them; they further
  // need sizes that vary widely.
  if (options.band_sizes > 1 && varying && sizes_vary_widely(*result.n_min, *result.n_max) &&
      *result.n_max <= frequency_table_largest_size && std::isfinite(ml.p) && std::isfinite(ml.theta) &&
      std::isfinite(result.p_binomial))
    result.proportion_classes = proportion_classes(data.rows, ml.p, ml.theta, result.p_binomial);

  result.loglik_binomial = likelihood.log_likelihood(result.p_binomial, 0.0);
  // AIC is 2k - 2 ln L, with k = 1 for the binomial's p; the beta-binomial below has k = 2, hence
  // its 4.
  result.aic_binomial = 2.0 - 2.0 * result.loglik_binomial;
  const DispersionTests dispersion = dispersion_tests(data.rows, result.p_binomial);
  result.homogeneity_chisq = dispersion.homogeneity_chisq;
  result.homogeneity_df = dispersion.homogeneity_df;
  result.homogeneity_p_value = dispersion.homogeneity_p_value;
  result.dispersion_index = dispersion.dispersion_index;
  result.calpha_z = dispersion.calpha_z;
  result.calpha_p_value = dispersion.calpha_p_value;
  const PowerLawCoordinates coordinates = power_law_coordinates(data.rows);
  result.var_observed = coordinates.var_observed;
  result.var_binomial = coordinates.var_binomial;
  // What follows compares against the maximum or is centred on it, so a last point that is not one
  // must not go further. The results above stay.
  if (ml.status == FitStatus::not_converged) return result;

  // With ln L of -12 here and -14 for the binomial, the AICs are 28 and 30, the statistic is 4 and
  // the p-value is half of 0.0455, about 0.023.
  result.loglik_bb = ml.log_likelihood;
  result.aic_bb = 4.0 - 2.0 * result.loglik_bb;
  // The binomial is the beta-binomial at theta = 0, so the statistic is >= 0 but for rounding.
  result.lr_statistic = std::max(0.0, 2.0 * (result.loglik_bb - result.loglik_binomial));
  // theta = 0 lies on the boundary of its space: the statistic is a 50:50 mixture of 0 and chi-square
  // with 1 df (Self and Liang 1987).
  result.lr_p_value =
      result.lr_statistic == 0.0
          ? 1.0
          : 0.5 * chi_square_upper_tail(result.lr_statistic, 1.0);

  // Must precede profile_intervals, which is given se_p and se_theta. For any other status it
  // receives them unset.
  if (ml.status == FitStatus::converged) standard_errors(likelihood, ml, result);
  if (options.intervals) {
    const ProfileIntervals intervals = profile_intervals(likelihood, ml, options.level, result.se_p, result.se_theta);
    result.ci_level = options.level;
    result.p_ci_low = intervals.p_low;
    result.p_ci_high = intervals.p_high;
    result.theta_ci_low = intervals.theta_low;
    result.theta_ci_high = intervals.theta_high;
  }
  // Reads theta's interval ends, so it has to follow the block above. Without intervals the ends
  // are unset, and the profile then runs from theta = 0 to 3 times theta_ml instead of to 1.25
  // times the upper end.
  if (options.profile_points > 0 && (ml.status == FitStatus::converged || ml.status == FitStatus::theta_at_zero)) {
    const double cut = chi_square_quantile(options.level, 1.0);
    result.profile =
        theta_profile(likelihood, ml, result.theta_ci_low, result.theta_ci_high, cut, options.profile_points);
    // Set after the assignment above, which replaces the whole profile. Without intervals the line
    // drawn is the 0.95 one, 3.84, whatever options.level is.
    result.profile.cutoff = options.intervals ? cut : chi_square_quantile(0.95, 1.0);
  }
  // The table needs n + 1 rows, so its cost grows with the largest n; the limit lets units of a
  // billion be fitted without it.
  if (*result.n_max <= frequency_table_largest_size) {
    frequency_table(data, ml, result);
  } else {
    // A status message may already be there. A converged fit can also end up with a message here,
    // so success is to be read from the status, not from an empty message.
    if (!result.message.empty()) result.message += "; ";
    result.message += "no frequency table or goodness of fit: the largest n is above " +
                      std::to_string(frequency_table_largest_size) + " (a row for each x from 0 to n)";
  }
  return result;
}

// run usually writes into result itself; replacing the whole of it on an error drops whatever the
// step had half filled in.
void run_or_fail(const DataSet& data, DataSetResult& result, std::string_view step, const std::function<void()>& run) {
  try {
    run();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first or running out of
    // memory would be reported as failed.
    result = rejected(data, "not enough memory to " + std::string(step) + " it");
  } catch (const std::exception& error) {
    result = rejected(data, "could not " + std::string(step) + " it: " + error.what());
    // Overrides the rejected status that rejected() has just set, so it must follow the
    // assignment.
    result.status = FitStatus::failed;
  }
}

}  // namespace quillmere::fittool
