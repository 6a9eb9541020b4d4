/*
 * Writes the fixed text and tables of the report on a data set, one function for each section, so
 * that the caller decides which sections appear and in what order. The layouts hold all wording
 * and column positions; the functions only pick a layout and hand over values in the order of its
 * fields. No state is kept between calls. The row functions share one column plan, which lets a
 * single table heading stand above fitted, binomial and observed rows. Sections for refused data
 * and for frequencies generated from given parameters stand beside those of a normal fit.
 */
#include "driver/report_sections.h"

#include <string_view>

#include "io/record_layout.h"

namespace quillmere {

namespace {

// The leading slash ends an empty record first, which sets the stars off from whatever was written
// before.
constexpr Layout stars_line{R"L(/, 72( "*" ))L"};
// Takes three values in this order: the title, the number of units and the unit size. Each slash
// ends a record, so paired slashes leave an empty line.
constexpr Layout title_block{R"L(/, /, " Title:  ", A72, /, /, 10X, " Number of sampling units= ", I7, /,
    10X, " Observations/sampling unit=  ", I4, /, 12X, " (0 or negative means that units vary)", /)L"};
constexpr Layout iterations_line{R"L(11X, "Maximum number of iterations=", I3)L"};
// G10.3 chooses plain or exponent form by the size of the number; a fixed F10.3 would print a
// threshold of 1e-5 as zero.
constexpr Layout threshold_line{R"L(11X, "Convergence threshold=", G10.3)L"};
constexpr Layout estimation_heading{R"L(/, " Maximum Likelihood Estimation (MLE) using", " Smith Algorithm", /)L"};
constexpr Layout error_code_line{R"L("   MLE error code:", I2, " see Manual for details")L"};
constexpr Layout run_ok_line{R"L("   MLE run OK")L"};
constexpr Layout iteration_count_line{R"L(I6, " iterations of the Newton-Raphson MLE algorithm")L"};
constexpr Layout estimates_line{R"L(/, 4X, "   p   = ", F8.4, "       Theta = ", F8.4)L"};
constexpr Layout standard_errors_line{R"L(4X, " SE(p) = ", F8.5, "   SE(Theta) =  ", F8.5)L"};
constexpr Layout negative_error_note{R"L(/, 6X, " Negative value for standard error indicates that", /,
    8X, " Maximum Likelihood Estimates were not obtained", /)L"};
constexpr Layout bbd_likelihood_line{R"L(/, 3X, "  Beta-binomial Likelihood function =", F12.3)L"};
constexpr Layout binomial_likelihood_line{R"L(3X, "  Binomial Likelihood function =", 5X, F12.3)L"};
constexpr Layout table_heading{R"L(/, "   x   Obs Freq    BBD Freq      Bin Freq")L"};
// The fitted row and, with x and the observed count alone (the record ends after them), the row of
// the tables without expected values.
constexpr Layout fitted_row{R"L(1X, I3, 2X, I6, 2( 8X, F6.2 ))L"};
// The 22 blanks replace the skipped BBD column, 8 + 6 + 8 places, so the binomial value stays
// under its heading.
constexpr Layout binomial_row{R"L(1X, I3, 2X, I6, 22X, F6.2)L"};
// The 8 blanks after x stand for the 2 blanks and 6 digits of the observed count, which generated
// tables do not have; both frequency columns keep their places.
constexpr Layout generated_row{R"L(1X, I3, 8X, 2( 8X, F6.2 ))L"};
constexpr Layout bbd_fit_heading{R"L(/, "  BBD goodness-of-fit: ")L"};
constexpr Layout binomial_fit_heading{R"L(/, "  Binomial goodness-of-fit: ")L"};
constexpr Layout no_expected_values{R"L(/, " EXPECTED VALUES CANNOT BE CALCULATED ")L"};
constexpr Layout generation_block{R"L(/, "  Generated frequencies for input values of p (", F6.3, ") and theta (", F6.3, ")", /,
    "   (no paramater estimation)")L"};
constexpr Layout generation_out_of_range{
    R"L(/, " No frequencies generated: p must lie below 1 and theta above 0")L"};
constexpr Layout generation_without_units{
    R"L(/, " No frequencies generated: the number of sampling units must be above 0")L"};
constexpr Layout too_many_units{R"L(/, " Data set not analysed: it has more than 999 sampling units")L"};
constexpr Layout too_many_pairs{R"L(/, " Data set not analysed: it has more than 200 pair records")L"};
constexpr Layout unit_size_too_large{R"L(/, " Data set not analysed: the unit size is above 199")L"};
constexpr Layout largest_count_too_large{
    R"L(/, " Data set not analysed: the largest number of affected observations is above 199")L"};

}  // namespace

void report_heading(ReportWriter& report, const DataSet& data_set) {
  report.write<stars_line>();
  // The title is passed as a view over its whole buffer, with an explicit length, so no
  // terminating zero is needed.
  report.write<title_block>(std::string_view(data_set.title.data(), data_set.title.size()), data_set.unit_count,
                            data_set.header.unit_size);
}

// Returns true when a refusal line was written, so the caller can skip the analysis; for none it
// writes nothing and returns false. A new Overflow value needs a case here, or it would return
// true without a line.
bool report_overflow(ReportWriter& report, Overflow overflow) {
  switch (overflow) {
    case Overflow::none: return false;
    case Overflow::units: report.write<too_many_units>(); break;
    case Overflow::pairs: report.write<too_many_pairs>(); break;
    case Overflow::unit_size: report.write<unit_size_too_large>(); break;
    case Overflow::largest_count: report.write<largest_count_too_large>(); break;
  }
  return true;
}

void report_iteration_limit(ReportWriter& report, std::int32_t max_iterations) {
  report.write<iterations_line>(max_iterations);
}

void report_convergence_threshold(ReportWriter& report, double convergence_threshold) {
  report.write<threshold_line>(convergence_threshold);
}

void report_estimation_outcome(ReportWriter& report, std::int32_t mle_error_code) {
  report.write<estimation_heading>();
  // Any code other than 0 is printed as an error, so a fit that ended at a boundary also needs 0
  // to count as OK.
  if (mle_error_code != 0) report.write<error_code_line>(mle_error_code);
  else report.write<run_ok_line>();
}

void report_estimates(ReportWriter& report, const BbdEstimates& estimates, std::int32_t iterations) {
  report.write<iteration_count_line>(iterations);
  report.write<estimates_line>(estimates.p, estimates.theta);
  report.write<standard_errors_line>(estimates.se_p, estimates.se_theta);
  // The sign of SE(Theta) alone decides on the note; SE(p) is printed above but not tested. The
  // note comes before the likelihood, which is written in either case.
  if (estimates.se_theta < 0.0) report.write<negative_error_note>();
  report.write<bbd_likelihood_line>(estimates.bbd_log_likelihood);
}

void report_binomial_likelihood(ReportWriter& report, double binomial_log_likelihood) {
  report.write<binomial_likelihood_line>(binomial_log_likelihood);
}

void report_table_heading(ReportWriter& report) { report.write<table_heading>(); }

void report_fitted_rows(ReportWriter& report, const FrequencyTable& table, std::span<const double> expected_bbd,
                        std::span<const double> expected_binomial, std::int32_t unit_size) {
  // The top class is included: a unit size of 4 gives five rows, x = 0 to 4. Both expected spans
  // therefore need at least unit_size + 1 entries.
  for (std::int32_t x = 0; x <= unit_size; ++x) {
    const auto at = static_cast<std::size_t>(x);
    report.write<fitted_row>(x, table.counts[at], expected_bbd[at], expected_binomial[at]);
  }
}

void report_binomial_rows(ReportWriter& report, const FrequencyTable& table, std::span<const double> expected_binomial,
                          std::int32_t unit_size) {
  // Same range of classes as the fitted rows, for a table that has no beta-binomial values.
  for (std::int32_t x = 0; x <= unit_size; ++x) {
    const auto at = static_cast<std::size_t>(x);
    report.write<binomial_row>(x, table.counts[at], expected_binomial[at]);
  }
}

void report_observed_rows(ReportWriter& report, const FrequencyTable& table, std::int32_t top_class) {
  // Only two values are given to a layout with four fields, so each record stops after the
  // observed count. A negative top class writes no rows, just the closing note.
  for (std::int32_t x = 0; x <= top_class; ++x) report.write<fitted_row>(x, table.counts[static_cast<std::size_t>(x)]);
  report.write<no_expected_values>();
}

void report_generated_rows(ReportWriter& report, std::span<const double> expected_bbd,
                           std::span<const double> expected_binomial, std::int32_t unit_size) {
  // Takes no frequency table, since generated frequencies have no observed counts beside them.
  for (std::int32_t x = 0; x <= unit_size; ++x) {
    const auto at = static_cast<std::size_t>(x);
    report.write<generated_row>(x, expected_bbd[at], expected_binomial[at]);
  }
}

void report_bbd_fit_heading(ReportWriter& report) { report.write<bbd_fit_heading>(); }
void report_binomial_fit_heading(ReportWriter& report) { report.write<binomial_fit_heading>(); }

void report_generation_heading(ReportWriter& report, double given_p, double given_theta) {
  // Both values go into F6.3 fields, which hold numbers up to 99.999; a theta of 100 or more would
  // appear as asterisks.
  report.write<generation_block>(given_p, given_theta);
}

void report_generation_out_of_range(ReportWriter& report) { report.write<generation_out_of_range>(); }
void report_generation_without_units(ReportWriter& report) { report.write<generation_without_units>(); }
// Uses the same layout as the unit-size case of report_overflow, so the refusal reads the same
// whichever way it is reached.
void report_unit_size_too_large(ReportWriter& report) { report.write<unit_size_too_large>(); }

}  // namespace quillmere
