#pragma once
// The regression's part of the results page: for each data set with a model, its coefficient table,
// its term tests, a plot of the coefficients with their profile intervals, and the fitted against
// the observed proportions of its rows.

#include <memory>
#include <vector>

#include "fittool/figures/figure_kinds.h"
#include "fittool/figures/results_page.h"
#include "fittool/model/regression_result.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// What the section keeps of one data set: where it came from and its regression.
struct ModelOnPage {
  std::string file;
  std::int64_t set_number = 0;
  std::string title;
  std::shared_ptr<const RegressionResult> regression;
  // its input file's place and the digits of its set numbers, for figure files' names
  int file_place = 0;
  int set_digits = 3;
};

// The coefficients (kind "coefficients"): each a dot at its estimate with a line over its
// profile-likelihood interval (an arrowhead where an end is infinite), on one axis with a line at 0;
// as high as its rows need. markers counts the dots.
Figure coefficient_figure(const ModelOnPage& model, const FigureContext& context);

// Each row's observed proportion x / n against its fitted p, with the line of equality (kind
// "fitted"); without rows, a reason. markers counts the rows.
Figure fitted_figure(const ModelOnPage& model, const FigureContext& context);

// The closing section "Models" of the page (id "models"), its figures drawn in look (without their
// heading lines, which the section's headings give).
PageSection regression_section(const std::vector<ModelOnPage>& models, bool with_bootstrap,
                               const FigureContext& look = {});

}  // namespace quillmere::fittool
