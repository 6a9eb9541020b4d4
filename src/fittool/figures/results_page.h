#pragma once
// The results page: one HTML file with inline CSS and SVG that opens from disk and shows everything
// without a script. Built from pieces so that the writer can stream sections to a file and put the
// summary on top at the end.

#include <string>
#include <vector>

#include "fittool/analysis/power_law.h"
#include "fittool/analysis/sample_size.h"
#include "fittool/figures/figure_kinds.h"
#include "fittool/model/result.h"

namespace quillmere::fittool {

// From the doctype to the opening of the summary table's body; files are the input files in order.
void append_page_head(std::string& out, const std::vector<std::string>& files, long long data_sets);

// One row of the summary table, linking to the data set's section; ordinal is the data set's place in
// the run, from 1.
void append_summary_row(std::string& out, long long ordinal, const DataSetResult& result);

// Closes the summary table.
void append_summary_end(std::string& out);

// The overview across the data sets, between the summary and the sections: the power law's fit in
// words, and the figures of overview.h (power law, forest plots of theta and p with their sorting and
// finding controls, sample sizes), each figure in place or the reason it cannot be drawn.
void append_overview(std::string& out, const PowerLawFit& law, const SampleSizes& sizes,
                     const std::vector<Figure>& figures);

// A data set's section: what it is, the estimates with standard errors and intervals, the tests, and
// its figures (or the reasons they cannot be drawn).
void append_section(std::string& out, long long ordinal, const DataSetResult& result,
                    const std::vector<Figure>& figures);

// The sorting script and the end of the page.
void append_page_tail(std::string& out);

}  // namespace quillmere::fittool
