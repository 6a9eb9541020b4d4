#pragma once
// The three figures of a data set's analysis, as SVG markup: observed against expected frequencies,
// the profile of theta, and x/n against n for varying unit sizes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/figures/svg_document.h"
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
  // What the figure shows of this data set, with its numbers: the SVG's <desc> and the page's caption.
  std::string description;
  int bars = 0;
  int markers = 0;
  int pooled = 0;  // brackets of pooled classes, both tests together
};

// How a figure is to be written: standalone files carry the XML declaration and namespace; figures
// inline in a page carry the data set's place in the run for scripts and tests.
struct FigureContext {
  bool standalone = false;
  long long ordinal = 0;  // the data set's place in the run, from 1
  // The figure's size in its own units, in which text is 12 units high, and the size it is shown
  // at (the root's width and height, as "85mm"; empty: the same numbers in pixels).
  double width = 640.0;
  double height = 400.0;
  std::string shown_width;
  std::string shown_height;
  bool titles = true;  // the heading line at the top ("3. Title")
  int file_place = 0;  // in a run of several files, the data set's file ("File 2, set 3: Title")
  // What a unit and an observation in a unit are, for the axis titles ("plot", "tree").
  std::string unit_name = "unit";
  std::string observation_name = "observation";
};

// One row of the frequency table: x from first to last (one x unless grouped), the units observed
// there and expected under each model, and the goodness-of-fit classes its x went into (0: none).
struct FrequencyClass {
  std::int32_t first = 0;
  std::int32_t last = 0;
  bool has_observed = false;  // false in generation mode
  std::int64_t observed = 0;
  double expected_bb = 0.0;
  double expected_binomial = 0.0;
  std::int32_t class_bb_first = 0;
  std::int32_t class_bb_last = 0;
  std::int32_t class_binomial_first = 0;
  std::int32_t class_binomial_last = 0;
};

struct FrequencyClasses {
  std::vector<FrequencyClass> rows;
  bool grouped = false;
  std::int32_t width = 1;  // of each class of x: 1, 2 or 5 times a power of ten
};

// The frequencies over the range of x that holds every observed unit and every expected frequency
// of at least 0.05 units; beyond max_classes values of x, in classes of a round width starting at
// its multiples (0-9, 10-19, ...), so that the table and the figure stay readable.
FrequencyClasses frequency_classes(const FrequencyRows& table, std::size_t max_classes = 60);


// Figures narrower than this many of their own units (text 12 units high) have no room for their
// legends and tick labels.
inline constexpr double narrowest_figure = 320.0;

// The look of figures width_pt points wide (1/72 inch) with text of font_pt points: the figure's own
// units, in which text is 12 units high, and its shown size in mm (when in_mm) or pixels (96 per
// inch). The height is 5/8 of the width, and at least narrowest_figure units.
FigureContext figure_look(double width_pt, bool in_mm, double font_pt);

// A figure's opening for figures drawn in a context's look: its accessible name and description, a
// white background height units high, and the heading line when the context asks for one. Returns
// the top of the space left below them.
double open_figure_in_look(SvgDocument& svg, const FigureContext& context, double height, std::string_view name,
                           const std::string& description, std::string_view heading);

// The shown size ("85mm") of a figure ratio times as high as the context's width, for figures whose
// height follows what they show; empty when the context shows sizes as the figure's own units.
std::string shown_size(const FigureContext& context, double ratio);

// Observed frequencies as bars, expected beta-binomial and binomial frequencies as markers joined by
// lines, x on the horizontal axis, and brackets under it for the classes each goodness-of-fit test
// pooled. x is shown over the range that holds every observed unit and every expected frequency of
// at least 0.05 units.
Figure frequency_figure(const DataSetResult& result, const FigureContext& context);

// The deviance 2 (l_max - l_profile(theta)) against theta, the interval at the result's level shaded
// between its ends and the profile's chi-square cut-off (computed by the analysis) drawn across.
Figure profile_figure(const DataSetResult& result, const FigureContext& context);

// For varying unit sizes: every unit's x/n against its n (units at the same place share a marker), the
// fitted p, and the band between the 2.5 % and 97.5 % quantiles of x/n under the fitted beta-binomial
// (the result's band, computed by the analysis).
Figure size_figure(const DataSet& data, const DataSetResult& result, const FigureContext& context);

}  // namespace quillmere::fittool
