/*
 * Takes one data set, already read, from its heading to its last table or test, writing report
 * lines on the way. In generation mode the frequencies come straight from the header's p and
 * theta. Otherwise the data set gets default settings, is dropped if it overflowed a capacity, and
 * is then fitted and sent down the path with or without a beta-binomial table. The steps share the
 * data set for settings and estimates, and the run storage for units, observed counts and expected
 * frequencies, so those tables must be filled before the rows and tests that read them.
 */
#include "driver/data_set_analysis.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "distrib/bbd_frequencies.h"
#include "distrib/binomial.h"
#include "driver/report_routines.h"
#include "driver/report_sections.h"

namespace quillmere {

namespace {

// The single-precision constant lies about 2e-11 below 0.0008, so a theta of 0.00079999999 still
// takes the fitted path.
constexpr double min_theta_for_table = static_cast<double>(0.0008f);
constexpr std::int32_t largest_class = class_capacity_of_tables - 1;

// The data set's units as spans over the run's storage.
std::span<const std::int32_t> affected_counts(const DataSet& d, const RunStorage& s) {
  // A negative count would turn into a huge size in the cast; it gives an empty span instead.
  return {s.units.affected_counts.data(), static_cast<std::size_t>(std::max(d.unit_count, 0))};
}
std::span<const std::int32_t> unit_sizes(const DataSet& d, const RunStorage& s) {
  return {s.units.unit_sizes.data(), static_cast<std::size_t>(std::max(d.unit_count, 0))};
}

void generation_mode(const DataSet& d, RunStorage& s, ReportWriter& report) {
  report_heading(report, d);
  const std::int32_t size = d.header.unit_size;
  // Classes run from 0 to size, which takes size + 1 entries, so this must be checked before
  // either table is filled.
  if (size > largest_class) {
    report_unit_size_too_large(report);
    return;
  }
  report_generation_heading(report, d.header.given_p, d.header.given_theta);
  // The comparisons are negated so that a NaN p or theta is also refused; p >= 1.0 would let a NaN
  // through.
  if (!(d.header.given_p < 1.0) || !(d.header.given_theta > 0.0)) {
    report_generation_out_of_range(report);
    return;
  }
  if (d.unit_count <= 0) {
    report_generation_without_units(report);
    return;
  }
  bbd_expected_frequencies(d.header.given_p, d.header.given_theta, size, d.unit_count, s.expected_bbd);
  binomial_expected_frequencies(d.header.given_p, size, d.unit_count, s.expected_binomial);
  report_table_heading(report);
  report_generated_rows(report, s.expected_bbd, s.expected_binomial, size);
}

// The tables and tests that need no fitted beta-binomial distribution. After rejected data the
// binomial takes this data set's own pooled proportion, when it has one, since the fit set no p.
void no_fit_path(const DataSet& d, RunStorage& s, bool rejected, ReportWriter& report) {
  const std::int32_t size = d.header.unit_size;
  tabulate_counts(s.units.affected_counts, d.unit_count, d.top_class, s.table);
  double p = d.estimates.p;
  // After an accepted fit the || stops before the pooling call, so p stays the fitted estimate.
  // The pooled value goes to the local p, and the estimates keep what the fit left.
  const bool has_p = !rejected || (size > 0 && pooled_proportion(affected_counts(d, s), unit_sizes(d, s), p));
  if (size > 0 && has_p) {
    binomial_expected_frequencies(p, size, d.unit_count, s.expected_binomial);
    // Turning the table off drops only its rows; the expected frequencies are still needed by the
    // test below.
    if (d.header.table_off == 0) {
      report_table_heading(report);
      report_binomial_rows(report, s.table, s.expected_binomial, size);
    }
    report_binomial_fit_heading(report);
    chi_square_fit(s.expected_binomial, s.table, size, 2, d.min_expected, report);
    return;
  }
  // Without a common unit size or a p there is nothing to compare with, so only the observed
  // counts are listed, up to top_class.
  if (d.header.table_off != 0) return;
  report_table_heading(report);
  report_observed_rows(report, s.table, d.top_class);
}

// Expects a positive unit size and a theta of at least min_theta_for_table, which estimate()
// checks before calling.
void fitted_path(const DataSet& d, RunStorage& s, ReportWriter& report) {
  const std::int32_t size = d.header.unit_size;
  bbd_expected_frequencies(d.estimates.p, d.estimates.theta, size, d.unit_count, s.expected_bbd);
  tabulate_counts(s.units.affected_counts, d.unit_count, size, s.table);
  binomial_expected_frequencies(d.estimates.p, size, d.unit_count, s.expected_binomial);
  if (d.header.table_off == 0) {
    report_table_heading(report);
    report_fitted_rows(report, s.table, s.expected_bbd, s.expected_binomial, size);
  }
  report_bbd_fit_heading(report);
  chi_square_fit(s.expected_bbd, s.table, size, 3, d.min_expected, report);
  report_binomial_fit_heading(report);
  chi_square_fit(s.expected_binomial, s.table, size, 2, d.min_expected, report);
}

// The settings of the header, the fit and the estimation block; then one of the two paths.
void estimate(DataSet& d, RunStorage& s, ReportWriter& report) {
  const std::span<const std::int32_t> x = affected_counts(d, s);
  const std::span<const std::int32_t> n = unit_sizes(d, s);
  if (d.header.unit_size <= 0) unit_size_means(n, d.unit_count, report);
  // Zero in the header means no request, and the default stays; the same holds for the threshold
  // below.
  if (d.header.requested_iterations != 0) {
    d.settings.max_iterations = clamped_iterations(d.header.requested_iterations);
    report_iteration_limit(report, d.settings.max_iterations);
  }
  if (d.header.threshold_exponent != 0) {
    d.settings.convergence_threshold = clamped_threshold(d.header.threshold_exponent);
    report_convergence_threshold(report, d.settings.convergence_threshold);
  }
  // Set from the limit only now, after a request in the header may have changed it.
  d.iterations = d.settings.max_iterations;
  fit_beta_binomial(d.unit_count, x, n, s.unit_sizes_real, s.unit_proportions, s.work_table, class_capacity_of_tables,
                    d.iterations, d.settings.convergence_threshold, d.estimates, report);
  report_estimation_outcome(report, d.estimates.mle_error_code);
  // Must come before the estimates are reported, since a rejected fit leaves none to print.
  if (data_rejected(d.estimates.mle_error_code)) {
    no_fit_path(d, s, true, report);
    return;
  }
  report_estimates(report, d.estimates, d.iterations);
  if (d.estimates.p > 0.0) {
    compute_binomial_log_likelihood(x, n, d.unit_count, d.estimates.moment_p, d.binomial_log_likelihood);
    report_binomial_likelihood(report, d.binomial_log_likelihood);
  }
  // With unit size 6, a theta of 0.0005 still gives the binomial table and test; with unit size 0
  // only observed counts can follow, whatever theta is.
  if (d.estimates.theta < min_theta_for_table || d.header.unit_size <= 0) no_fit_path(d, s, false, report);
  else fitted_path(d, s, report);
}

}  // namespace

void analyse_data_set(DataSet& d, RunStorage& s, ReportWriter& report) {
  if (d.generation_mode()) {
    generation_mode(d, s, report);
    return;
  }
  // Set afresh for each data set analysed, so limits requested by an earlier header do not carry
  // over.
  d.settings = default_fit_settings();
  report_heading(report, d);
  // The spans in estimate() take their length from unit_count, which may exceed the storage after
  // an overflow, so the analysis has to stop here.
  if (report_overflow(report, d.overflow)) return;
  estimate(d, s, report);
}

}  // namespace quillmere
