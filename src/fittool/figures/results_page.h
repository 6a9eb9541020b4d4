#pragma once
// The results page: one HTML file with inline CSS and SVG that opens from disk and shows everything
// without a script. Built from pieces so that the writer can stream sections to a file and put the
// summary on top at the end.
//
// The page's structure, in order:
//   <header>  the run: program and version, date, command line, level, the input files
//   <nav>     a link to every top-level section below
//   <main>    the overview sections (PagePlace::overview, in the order added), the summary table
//             (id "summary-section"), each data set's section (class "data-set", id "set-N"), then the
//             closing sections (PagePlace::closing: the comparisons and whatever else is added)
// A part of the program that has more to show adds a PageSection to the writer (FigureWriter::
// add_section) before the page is finished; it gets its place in <main> and a link in <nav>.

#include <cstddef>
#include <string>
#include <vector>

#include "fittool/figures/figure_kinds.h"
#include "fittool/model/across_data_sets.h"
#include "fittool/model/result.h"
#include "fittool/model/comparison_rows.h"

namespace quillmere::fittool {

// What the page's header says of the run.
struct RunDescription {
  std::string version;
  std::string date;           // as written, e.g. "2026-12-24 12:00 UTC"
  std::string command_line;   // the arguments as typed, quoted where needed
  double level = 0.95;        // of the profile-likelihood intervals
  bool intervals = true;      // false with --no-intervals
  std::vector<std::string> files;  // the input files, in order of the command line
};

// A section of the page beyond the data sets' own. id is an HTML id (letters, digits, hyphens) that
// no other section has; heading is text (escaped here); body is markup, whose author escapes what
// comes from outside (append_escaped).
struct PageSection {
  std::string id;
  std::string heading;
  std::string body;
};

enum class PagePlace : unsigned char {
  overview,  // above the summary table
  closing,   // after the data sets' sections
};

// The date of the run as the page writes it: SOURCE_DATE_EPOCH when that is set (for reproducible
// pages), the clock otherwise; in UTC, to the minute unless format (strftime's) says otherwise.
std::string run_date(const char* format = "%Y-%m-%d %H:%M UTC");

// From the doctype to the start of <main>, the overview sections, and the summary table's head;
// data_sets is how many rows follow, closing the sections that follow the data sets (linked in <nav>).
void append_page_head(std::string& out, const RunDescription& run, long long data_sets,
                      const std::vector<PageSection>& overview, const std::vector<PageSection>& closing);

// One row of the summary table, linking to the data set's section; ordinal is the data set's place in
// the run, from 1; file_place is its input file's place on the command line, from 1.
void append_summary_row(std::string& out, long long ordinal, int file_place, const DataSetResult& result);

// Closes the summary table and its section.
void append_summary_end(std::string& out);

// A data set's section: what it is, the estimates with standard errors and intervals, the models'
// log-likelihoods, the tests, the observed and expected frequencies, and its figures (or the reasons
// they cannot be drawn), each with a caption that gives this data set's numbers.
// several_files names the file in the heading.
void append_section(std::string& out, long long ordinal, int file_place, bool several_files,
                    const DataSetResult& result, const std::vector<Figure>& figures);

// The closing sections, the sorting script and the end of the page.
void append_page_tail(std::string& out, const std::vector<PageSection>& closing);

// The overview across the run's data sets as a section of the page: the power law's fit in words and
// the figures of overview.h (power law, forest plots of theta and p with their sorting and finding
// controls, sample sizes), each in place or the reason it cannot be drawn.
PageSection overview_section(const PowerLawFit& law, const SampleSizes& sizes, const std::vector<Figure>& figures);

// The page lists every pair of data sets compared up to this many pairs (45 data sets); beyond, it
// lists this many, those with the smallest Holm p-values, and says how many pairs there are, how many
// differ at 0.05 and that the comparisons table and the JSON document have them all.
inline constexpr std::size_t page_pairs_shown = 1000;

// Which pairs of comparison.pairs the page lists (all of them up to page_pairs_shown; beyond, the
// page_pairs_shown of smallest Holm p-value, an earlier pair first among equal ones and NA last).
std::vector<bool> pairs_on_page(const Comparison& comparison);

// The comparisons across the run's data sets as a section of the page.
PageSection comparison_section(const Comparison& comparison, bool with_bootstrap);

}  // namespace quillmere::fittool
