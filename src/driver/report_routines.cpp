/*
 * Runs each statistical core and then writes its result as report lines through layouts given as
 * template arguments. The cores return plain structures, so all output order is decided here.
 * Where a chi-square tail is involved, its probability is taken before the routine's first own
 * line, which puts the message about missing degrees of freedom above the block. The beta-binomial
 * fit is the largest path: it stores the iteration count, stops without a line on rejected data,
 * and otherwise writes the moment estimates, the tests of variances and perhaps a boundary line.
 */
#include "driver/report_routines.h"

#include <array>

#include "io/record_layout.h"
#include "stat_tests/chi_square_fit.h"
#include "stat_tests/unit_size_means.h"
#include "stat_tests/variance_tests.h"

namespace quillmere {

namespace {

constexpr Layout no_degrees_of_freedom_lines{R"(/, "   DF less than or equal to 0, PROB set to 0", /)"};
constexpr Layout variance_heading_line{R"(4X, "Tests of Variances:")"};
constexpr Layout homogeneity_lines{
    R"(/, 7X, " Homogeneity of variances: Chi Square=", F8.2, ", df=", I3, ", Prob.=", F7.3)"};
constexpr Layout dispersion_index_line{R"(19X, " Index of Dispersion (D) = ", F7.2)"};
constexpr Layout c_alpha_lines{R"(/, 7X, " C(alpha) test for BBD: Z=", F8.3, ", Prob.=", F7.3)"};
constexpr Layout chi_square_lines{
    R"(/, 5X, " ChiSquare =  ", F10.3, 5X, " df= ", I4, /, 5X, " Classes pooled for Chi-square =", I4, )"
    R"(", (min Exp=", F5.1, "),", " Prob.=", F6.3)"};
constexpr Layout means_heading{R"(11X, "Means of observations per sampling unit: ")"};
constexpr Layout means_line{R"(15X, "Arithmetic=", F7.2, ", Geometric=", F7.2, ", Harmonic=", F7.2)"};
constexpr Layout moment_estimates_lines{
    R"(/, " Moment estimates for BBD distribution:", 4X, "p= ", F8.4, "   Theta=", F8.4, /)"};
// The THETA field holds at most 999.9999; a larger theta fills it with asterisks, while FIN is
// wide enough for 1000000.00.
constexpr Layout boundary_line{R"(" FIN= ", F12.2, " THETA = ", F8.4)"};

// The message of a tail that has no degrees of freedom, and its probability.
double written_tail(const ChiSquareTail& tail, ReportWriter& report) {
  // The message goes out during this call, so callers must fetch the probability before they write
  // their own lines, or it would land in the middle of their block.
  if (tail.no_degrees_of_freedom) report.write<no_degrees_of_freedom_lines>();
  return tail.probability;
}

// The pooled classes of one test, on the stack of the call: the classic tables' capacity.
struct PooledClasses {
  std::array<double, class_capacity_of_tables> expected{};
  std::array<std::int32_t, class_capacity_of_tables> observed{};
  std::array<std::uint8_t, class_capacity_of_tables> counted{};
};

}  // namespace

double chi_square_tail(double statistic, std::int32_t degrees_of_freedom, ReportWriter& report) {
  return written_tail(chi_square_tail_probability(statistic, degrees_of_freedom), report);
}

void variance_tests(std::span<const std::int32_t> affected_counts, std::span<const std::int32_t> unit_sizes,
                    std::int32_t unit_count, double p, ReportWriter& report) {
  // The core is given p from outside and does not estimate it; the fit passes its moment estimate.
  const VarianceTests tests = compute_variance_tests(affected_counts, unit_sizes, unit_count, p);
  const double homogeneity_probability = written_tail(tests.homogeneity_probability, report);
  report.write<variance_heading_line>();
  report.write<homogeneity_lines>(tests.homogeneity_chi_square, tests.degrees_of_freedom, homogeneity_probability);
  report.write<dispersion_index_line>(tests.dispersion_index);
  report.write<c_alpha_lines>(tests.c_alpha_z, tests.c_alpha_probability);
}

void chi_square_fit(std::span<const double> expected, const FrequencyTable& table, std::int32_t unit_size,
                    std::int32_t df_reduction, float min_expected, ReportWriter& report) {
  // The core pools into these arrays rather than into the caller's, so the same table can be
  // tested again against other expected values.
  PooledClasses classes;
  const ChiSquareFit fit = compute_chi_square_fit(expected, table.counts, unit_size, df_reduction, min_expected,
                                                  {classes.expected, classes.observed, classes.counted});
  const double probability = written_tail(fit.probability, report);
  report.write<chi_square_lines>(fit.statistic, fit.degrees_of_freedom, fit.pooled_classes, min_expected,
                                 probability);
}

void unit_size_means(std::span<const std::int32_t> unit_sizes, std::int32_t unit_count, ReportWriter& report) {
  const UnitSizeMeans means = compute_unit_size_means(unit_sizes, unit_count);
  // Leaving before the heading keeps a heading without numbers out of the report.
  if (!means.defined) return;
  report.write<means_heading>();
  report.write<means_line>(means.arithmetic, means.geometric, means.harmonic);
}

void fit_beta_binomial(std::int32_t unit_count, std::span<const std::int32_t> affected_counts,
                       std::span<const std::int32_t> unit_sizes, std::span<double> unit_sizes_real,
                       std::span<double> unit_proportions, std::span<std::int32_t> work_table,
                       std::int32_t class_capacity, std::int32_t& max_iterations, double convergence_threshold,
                       BbdEstimates& estimates, ReportWriter& report) {
  const BbdFit fit = compute_beta_binomial_fit(unit_count, affected_counts, unit_sizes, unit_sizes_real,
                                               unit_proportions, work_table, class_capacity, max_iterations,
                                               convergence_threshold);
  // Set before the rejection test, so that rejected data also replace the caller's limit, with 0.
  // The limit itself has been used by now.
  max_iterations = fit.iterations;
  if (data_rejected(fit.estimates.mle_error_code)) {
    // Only the code is copied; the caller's other estimates keep the values they had before the
    // call.
    estimates.mle_error_code = fit.estimates.mle_error_code;
    return;
  }
  estimates = fit.estimates;
  report.write<moment_estimates_lines>(estimates.moment_p, estimates.moment_theta);
  // Uses the moment p, not the fitted one, so these lines agree with the moment estimates printed
  // just above.
  variance_tests(affected_counts, unit_sizes, unit_count, estimates.moment_p, report);
  // FIN shows the upper bound of theta even when the fit stopped at the lower end, where THETA
  // prints as .0000.
  if (fit.at_boundary) report.write<boundary_line>(theta_upper_bound, estimates.theta);
}

}  // namespace quillmere
