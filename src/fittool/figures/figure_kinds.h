#pragma once
// The three figures of a data set's analysis, as SVG markup: observed against expected frequencies,
// the profile of theta, and x/n against n for varying unit sizes.

#include <string>

#include "fittool/model/data_set.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// One figure: its markup, or the reason it cannot be drawn (then svg is empty). Counts of what was
// drawn let a page or a test check the figure against its data set.
struct Figure {
  const char* kind = "";  // "frequencies", "profile" or "sizes": in file names and CSS classes
  bool applies = true;  // false when the figure is not one this data set has (sizes for equal n)
  std::string svg;
  std::string reason;
  int bars = 0;
  int markers = 0;
  int pooled = 0;  // brackets of pooled classes, both tests together
};

// How a figure is to be written: standalone files carry the XML declaration and namespace; figures
// inline in a page carry the data set's place in the run for scripts and tests.
struct FigureContext {
  bool standalone = false;
  long long ordinal = 0;  // the data set's place in the run, from 1
};

// Observed frequencies as bars, expected beta-binomial and binomial frequencies as markers joined by
// lines, x on the horizontal axis, and brackets under it for the classes each goodness-of-fit test
// pooled. x is shown over the range that holds every observed unit and every expected frequency of
// at least 0.05 units.
Figure frequency_figure(const DataSetResult& result, const FigureContext& context);

// The deviance 2 (l_max - l_profile(theta)) against theta, the interval at the result's level shaded
// between its ends and the profile's chi-square cut-off drawn across.
Figure profile_figure(const DataSetResult& result, const FigureContext& context);

// For varying unit sizes: every unit's x/n against its n (units at the same place share a marker), the
// fitted p, and the band between the 2.5 % and 97.5 % quantiles of x/n under the fitted beta-binomial
// (the result's band, which the analysis computes).
Figure size_figure(const DataSet& data, const DataSetResult& result, const FigureContext& context);

}  // namespace quillmere::fittool
