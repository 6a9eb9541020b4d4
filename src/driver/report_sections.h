#pragma once
// The report lines the driver writes for a data set as a whole: its heading and settings, the
// estimation block, the frequency tables and the lines of the data sets that are not analysed.

#include <cstdint>
#include <span>

#include "data/observations.h"
#include "driver/run_state.h"
#include "estimate/fit.h"
#include "io/output.h"

namespace quillmere {

// The row of asterisks and the title block.
void report_heading(ReportWriter& report, const DataSet& data_set);
// Why a data set beyond a capacity is not analysed; false, writing nothing, for Overflow::none.
bool report_overflow(ReportWriter& report, Overflow overflow);
// The iteration limit and the convergence threshold of a header that sets them.
void report_iteration_limit(ReportWriter& report, std::int32_t max_iterations);
void report_convergence_threshold(ReportWriter& report, double convergence_threshold);
// The estimation heading with the fit's code ("MLE run OK" for 0).
void report_estimation_outcome(ReportWriter& report, std::int32_t mle_error_code);
// The iteration count, the estimates, their standard errors (with the note when one is negative)
// and the beta-binomial log-likelihood.
void report_estimates(ReportWriter& report, const BbdEstimates& estimates, std::int32_t iterations);
void report_binomial_likelihood(ReportWriter& report, double binomial_log_likelihood);

// The heading of every frequency table.
void report_table_heading(ReportWriter& report);
// Rows 0..unit_size: observed, beta-binomial and binomial frequencies.
void report_fitted_rows(ReportWriter& report, const FrequencyTable& table, std::span<const double> expected_bbd,
                        std::span<const double> expected_binomial, std::int32_t unit_size);
// Rows 0..unit_size: observed and binomial frequencies.
void report_binomial_rows(ReportWriter& report, const FrequencyTable& table, std::span<const double> expected_binomial,
                          std::int32_t unit_size);
// Rows 0..top_class of observed frequencies alone, then the line that no expected values exist.
void report_observed_rows(ReportWriter& report, const FrequencyTable& table, std::int32_t top_class);
// Rows 0..unit_size of generated beta-binomial and binomial frequencies.
void report_generated_rows(ReportWriter& report, std::span<const double> expected_bbd,
                           std::span<const double> expected_binomial, std::int32_t unit_size);
// The headings of the two goodness-of-fit tests.
void report_bbd_fit_heading(ReportWriter& report);
void report_binomial_fit_heading(ReportWriter& report);
// Generation mode: the given p and theta; the line of values out of range; the line of a number of
// units that is not above 0; a unit size too large.
void report_generation_heading(ReportWriter& report, double given_p, double given_theta);
void report_generation_out_of_range(ReportWriter& report);
void report_generation_without_units(ReportWriter& report);
void report_unit_size_too_large(ReportWriter& report);

}  // namespace quillmere
