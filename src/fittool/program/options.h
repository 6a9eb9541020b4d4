#pragma once
// What the command line asks of a run of the data tool.

#include <cstdint>
#include <string>
#include <vector>

#include "fittool/model/formula.h"
#include "fittool/read/read_data_sets.h"

namespace quillmere::fittool {

struct RunOptions {
  std::vector<std::string> files;  // in order; "-" is standard input
  // Destinations; "-" is standard output. The results table goes to standard output when output is
  // empty, unless another destination is "-" or the run only converts (to_fixed alone).
  std::string output;
  std::string tables;
  std::string json;
  std::string to_fixed;
  std::string html;     // the results page with figures (a file, never standard output)
  std::string svg_dir;  // the folder for standalone SVG figures
  std::string png_dir;  // the same figures as PNG, and as PDF
  std::string pdf_dir;
  double png_resolution = 300.0;  // of the PNG files, dots per inch
  // How figures are drawn: width in points (1/72 inch) and whether it was given in mm (the files'
  // width then says mm), text size in points, the heading line, what units and observations are.
  double figure_width_pt = 480.0;  // 640 px
  bool figure_width_mm = false;
  double font_size_pt = 9.0;       // 12 px
  bool figure_titles = true;
  std::string unit_name = "unit";
  std::string observation_name = "observation";
  // The command line as typed, for the results page's header.
  std::string command_line;
  InputFormat format = InputFormat::automatic;
  // The delimited columns in their roles (--x, --n, --count, --set).
  std::string x_column = "x";
  std::string n_column = "n";
  std::string count_column = "count";
  std::string set_column = "set";
  double level = 0.95;        // of the profile-likelihood intervals, 0 < level < 1
  double min_expected = 5.0;  // of the goodness-of-fit pooling, > 0
  bool intervals = true;
  // Parametric bootstrap: replicates per data set (0: none), the seed of every stream, and the workers
  // (0: one per hardware thread).
  std::int64_t bootstrap = 0;
  std::uint64_t seed = 1;
  unsigned threads = 0;
  // Most bytes copied from standard input or another stream (--copy-limit), which the readers read
  // from a temporary copy: an endless stream (yes | quillmere-fit -) ends with a message, not a full
  // disk.
  std::int64_t copy_limit = std::int64_t{1} << 30;
  // Comparisons across the run's data sets, written to compare_output ("-" standard output) and into
  // the JSON document.
  bool compare = false;
  std::string compare_output;
  // The binary power law across the run's data sets (CSV to power_law, "-" standard output) and the
  // sample sizes it implies (to sample_size) for each cv, p of p_grid and unit size (none: the data's
  // own, when every data set has the one unit size). Both join the JSON document when asked for.
  std::string power_law;
  std::string sample_size;
  std::vector<double> cvs{0.1, 0.2};
  std::vector<double> p_grid{0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  std::vector<std::int64_t> unit_sizes;
  // The regression (--p-model, --theta-model): the terms as parsed (the text empty when not given), and
  // its tables' destinations.
  Formula p_model;
  Formula theta_model;
  std::string coefficients;
  std::string term_tests;
  std::string fitted;

  bool model() const { return !p_model.text.empty() || !theta_model.text.empty(); }
};

// Exit statuses.
constexpr int exit_analysed = 0;      // every data set was analysed
constexpr int exit_not_analysed = 1;  // a file could not be read, or a data set was not analysed or written
constexpr int exit_usage = 2;         // the command line was wrong

}  // namespace quillmere::fittool
