#pragma once
// The regression's part of the results page: for each data set with a model, its coefficient table,
// its term tests, a plot of the coefficients with their profile intervals, and the fitted against
// the observed proportions of its rows.

#include <memory>
#include <vector>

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
};

// The closing section "Models" of the page (id "models").
PageSection regression_section(const std::vector<ModelOnPage>& models, bool with_bootstrap);

}  // namespace quillmere::fittool
