#pragma once
// The figures across the data sets of a run, for the top of the results page and for SVG files: the
// binary power law, forest plots of theta and of p with their profile intervals, and the sample-size
// curves. Each stays readable with hundreds of data sets: markers link to their sections, and the
// forest plots' rows carry what a page's script needs to sort and filter them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fittool/figures/figure_kinds.h"
#include "fittool/model/across_data_sets.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// One data set as the overview shows it; small, as one is kept for every data set of the run.
struct OverviewEntry {
  long long ordinal = 0;  // its place in the run, from 1 (its section is #set-ORDINAL)
  std::int64_t set_number = 0;
  std::string title;
  FitStatus status = FitStatus::rejected;
  double p_ml = not_available;
  double p_ci_low = not_available;
  double p_ci_high = not_available;
  double theta_ml = not_available;
  double theta_ci_low = not_available;
  double theta_ci_high = not_available;
  double lr_p_value = not_available;
  double p_binomial = not_available;
  double var_observed = not_available;
  double var_binomial = not_available;
};
OverviewEntry overview_entry(long long ordinal, const DataSetResult& result);

// The LR test's p-value below which the overview marks a data set as aggregated (binomial rejected).
inline constexpr double overview_lr_level = 0.05;

// ln V_obs against ln V_bin: a marker per data set whose two variances are above 0 (those the fit
// takes; a link to its section), the fitted line with the t-band of its mean at the fit's level (the
// fit's band), and the line of no aggregation (A = 1, b = 1). markers counts the data sets drawn.
Figure power_law_figure(std::span<const OverviewEntry> entries, const PowerLawFit& law, const FigureContext& context);

enum class ForestParameter : unsigned char { theta, p };

// One row per data set with an estimate of the parameter: the estimate (filled where the LR test
// rejects the binomial at overview_lr_level), its profile interval, an arrow where an end lies beyond
// the axis, and the title as a link to its section. markers counts the rows.
Figure forest_figure(std::span<const OverviewEntry> entries, ForestParameter parameter, const FigureContext& context);

// Units needed against p (both on logarithmic axes) for each cv at the first unit size of sizes, from
// the power law (solid) and the beta-binomial with the pooled theta (dashed): the sizes' curves, with a
// marker at each p of the grid. Without rows, the figure gives the sizes' problem as its reason.
Figure sample_size_figure(const SampleSizes& sizes, const PowerLawFit& law, std::span<const double> p_grid,
                          std::span<const double> cvs, const FigureContext& context);

}  // namespace quillmere::fittool
