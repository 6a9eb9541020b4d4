/*
 * Draws the overview figures that span many data sets as SVG: a log-log scatter for the power law,
 * forest plots of p or theta, and curves of sampling units against p. A result is first flattened
 * into an entry, which the scatter and the forest plots read; the sample-size figure works from
 * computed tables instead. Each figure function filters its input, and returns early with a reason
 * and no drawing when nothing is left to plot. Otherwise it settles the data range, then the
 * ticks, the legend and the frame, in that order because each step needs the one before, and draws
 * last. Elements painted later cover earlier ones, so markers follow lines and bands.
 */
#include "fittool/figures/overview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "fittool/figures/chart.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

namespace {

// The third value switches dashing on and the last is the line width. Only the reference line of
// no aggregation is dashed here, which keeps it apart from the fitted line without relying on
// colour.
constexpr SeriesStyle point_style{palette::blue, Marker::circle, false, 1.5};
constexpr SeriesStyle fitted_style{palette::vermillion, Marker::none, false, 2.0};
constexpr SeriesStyle random_style{palette::black, Marker::none, true, 1.5};
// The colours of the sample-size curves, one per cv in turn.
constexpr std::array cv_colours{palette::blue, palette::vermillion, palette::orange, palette::sky_blue, palette::black};

// Forest plots: the rows' height, the top of the first row and the space for the lower axis below them.
constexpr double forest_row_height = 16.0;
// Serves both as the frame's bottom margin and as the data-foot-height attribute, so the drawing
// and the page's script work with the same figure.
constexpr double forest_foot_height = 44.0;
// The share of a forest plot's width that holds the titles.
constexpr double forest_label_share = 0.36;

// For text meant to be read, such as labels, legends and descriptions. The forest rows' data
// attributes ask for 17 digits instead.
std::string short_number(double value) { return format_number(value, 3); }

// Whether a data set has a place on the power law's log axes: both variances above 0, which leaves out
// p of 0 or 1 and V_obs of 0, as the fit does.
bool on_log_axes(const OverviewEntry& entry) { return entry.var_observed > 0.0 && entry.var_binomial > 0.0; }

// An untitled data set still gets a readable label, for example "4. (untitled)" for set number 4.
std::string label_of(const OverviewEntry& entry) {
  return std::to_string(entry.set_number) + ". " + (entry.title.empty() ? std::string("(untitled)") : entry.title);
}

// A frame's domain from the first to the last of its ticks.
struct Axis {
  Ticks ticks;
  double low = 0.0;
  double high = 1.0;
};
// The frame takes its ends from the ticks and not from low and high, so the first and last ticks
// sit exactly on the frame's edges. nice_ticks has to return at least one value, as front() and
// back() are undefined on an empty list.
Axis axis_over(double low, double high, int target_count) {
  Axis axis;
  axis.ticks = nice_ticks(low, high, target_count);
  axis.low = axis.ticks.values.front();
  axis.high = axis.ticks.values.back();
  return axis;
}

}  // namespace

// Copies just the fields the figures plot or print. The ordinal becomes the "#set-" link target
// and the forest rows' data-order, while set_number only appears in the visible label, so the two
// must not be swapped.
OverviewEntry overview_entry(long long ordinal, const DataSetResult& result) {
  OverviewEntry entry;
  entry.ordinal = ordinal;
  entry.set_number = result.set_number;
  entry.title = result.title;
  entry.status = result.status;
  entry.p_ml = result.p_ml;
  entry.p_ci_low = result.p_ci_low;
  entry.p_ci_high = result.p_ci_high;
  entry.theta_ml = result.theta_ml;
  entry.theta_ci_low = result.theta_ci_low;
  entry.theta_ci_high = result.theta_ci_high;
  entry.lr_p_value = result.lr_p_value;
  entry.p_binomial = result.p_binomial;
  entry.var_observed = result.var_observed;
  entry.var_binomial = result.var_binomial;
  return entry;
}

// Plots ln V_obs against ln V_bin with one marker per usable data set, and adds the fitted line
// with its band when the law has one. Without a band the points and the dashed reference line are
// still drawn, and the description carries law.message instead of the equation.
Figure power_law_figure(std::span<const OverviewEntry> entries, const PowerLawFit& law, const FigureContext& context) {
  Figure figure;
  figure.kind = "power-law";
  std::vector<const OverviewEntry*> used;
  // Starting from reversed infinities lets the first accepted point set both ends of each range
  // without a special case.
  double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  for (const OverviewEntry& entry : entries) {
    // A NaN variance fails the > 0 comparison and an infinite one fails isfinite, so the
    // logarithms below are finite.
    if (!on_log_axes(entry) || !std::isfinite(entry.var_observed) || !std::isfinite(entry.var_binomial)) continue;
    // Points into the caller's span; the pointers are used only until this function returns.
    used.push_back(&entry);
    const double x = std::log(entry.var_binomial), y = std::log(entry.var_observed);
    x_low = std::min(x_low, x), x_high = std::max(x_high, x);
    y_low = std::min(y_low, y), y_high = std::max(y_high, y);
  }
  if (used.empty()) {
    figure.reason = "no data set has 0 < p < 1 and V_obs > 0";
    return figure;
  }
  const bool fitted = !law.band.empty();
  // The floor of 0.1 keeps the x range open when there is one point or all share one V_bin. A
  // spread of 4 is padded by 0.2 at each end, a spread of 1 by 0.1 and not 0.05.
  const double pad = std::max(0.05 * (x_high - x_low), 0.1);
  x_low -= pad, x_high += pad;
  // the band and the line of no aggregation at the ends of the x range take part in the y range
  std::vector<Point> line, lower, upper;
  for (const PowerLawFit::BandPoint& at : law.band) {
    line.push_back({at.ln_var_binomial, at.ln_var_observed});
    lower.push_back({at.ln_var_binomial, at.low});
    upper.push_back({at.ln_var_binomial, at.high});
    x_low = std::min(x_low, at.ln_var_binomial), x_high = std::max(x_high, at.ln_var_binomial);
    y_low = std::min(y_low, at.low), y_high = std::max(y_high, at.high);
  }
  // On y = x the height at each end of the x range equals x itself, so x_low and x_high can be
  // compared with y directly. This has to follow the padding and the band loop, which both may
  // still widen x. With x from -5 to -2 and points from -4 to -1, y runs from -5 to -1.
  y_low = std::min(y_low, x_low), y_high = std::max(y_high, x_high);
  const Axis x_axis = axis_over(x_low, x_high, 8);
  const Axis y_axis = axis_over(y_low, y_high, 6);
  const double width = context.width, height = context.height;
  std::vector<LegendEntry> legend{{LegendMark::series, point_style, "Data sets (" + std::to_string(used.size()) + ")"}};
  if (fitted) {
    legend.push_back({LegendMark::line, fitted_style,
                      "ln A = " + short_number(law.ln_a) + ", b = " + short_number(law.b)});
    legend.push_back({LegendMark::band, {palette::vermillion},
                      format_number(100.0 * law.ci_level, 3) + " % band"});
  }
  legend.push_back({LegendMark::line, random_style, "A = 1, b = 1 (random)"});
  // The y tick labels decide the left margin, the margin decides the width left for the legend,
  // and the legend's height decides the top of the frame. The 16 subtracted here is the right
  // margin passed to make_frame and has to change with it.
  const double margin = left_margin(y_axis.ticks);
  const double top = (context.titles ? 28.0 : 8.0) + 8.0 + legend_height(width - margin - 16.0, legend);
  const Frame frame = make_frame(width, height, margin, top, 16.0, 52.0, x_axis.low, x_axis.high, y_axis.low, y_axis.high);

  std::string description = std::to_string(used.size()) + " data sets by their ln V_bin and ln V_obs";
  if (fitted) {
    description += "; fitted ln V_obs = " + short_number(law.ln_a) + " + " + short_number(law.b) +
                   " ln V_bin (R squared " + short_number(law.r_squared) + "), with the " +
                   format_number(100.0 * law.ci_level, 3) + " % band of the fitted line";
  } else {
    description += "; no line fitted: " + law.message;
  }
  description += "; the dashed line is no aggregation, A = 1 and b = 1.";
  // on the page the markers are links, so the figure is a group of them
  SvgDocument svg(width, height, "chart overview power-law", {}, context.standalone, context.shown_width,
                  context.shown_height, context.standalone ? "img" : "group");
  const double legend_top = open_figure_in_look(svg, context, height, "Binary power law across the data sets", description,
                                          "Binary power law: ln V_obs against ln V_bin");

  draw_legend(svg, frame.left, legend_top + 16.0, frame.right - frame.left, legend);
  draw_axes(svg, frame, x_axis.ticks, y_axis.ticks, "ln V_bin, binomial variance of the proportion",
            "ln V_obs, observed variance");

  // Band first, then the line, then the markers further down, so that the filled band hides
  // neither.
  if (fitted) {
    draw_band(svg, frame, lower, upper, palette::vermillion, "band");
    draw_line(svg, frame, line, fitted_style, "fitted");
  }
  // y = x where it lies inside the frame
  const double from = std::max(x_axis.low, y_axis.low), to = std::min(x_axis.high, y_axis.high);
  if (from < to) draw_line(svg, frame, {{from, from}, {to, to}}, random_style, "random");

  svg.open_group("class=\"markers\" fill=\"#0072B2\" fill-opacity=\"0.8\"");
  for (const OverviewEntry* entry : used) {
    const double x = frame.x(std::log(entry->var_binomial)), y = frame.y(std::log(entry->var_observed));
    const std::string point = label_of(*entry) + ": V_obs " + short_number(entry->var_observed) + ", V_bin " +
                              short_number(entry->var_binomial);
    // The link leads to an anchor on the surrounding page, which a standalone figure does not
    // have. The same condition guards close_link, so the two must stay paired.
    if (!context.standalone) svg.open_link("#set-" + std::to_string(entry->ordinal), point);
    svg.open_group("class=\"point\"");
    svg.title(point);
    svg.circle(x, y, 3.5);
    svg.close_group();
    if (!context.standalone) svg.close_link();
    ++figure.markers;
  }
  svg.close_group();
  figure.svg = svg.finish();
  return figure;
}

// Draws one row per data set with a finite estimate, in the order of the entries. The height
// follows from the number of rows, so context.height is not used.
Figure forest_figure(std::span<const OverviewEntry> entries, ForestParameter parameter, const FigureContext& context) {
  const bool theta = parameter == ForestParameter::theta;
  Figure figure;
  figure.kind = theta ? "forest-theta" : "forest-p";
  struct Row {
    const OverviewEntry* entry;
    double estimate, low, high;
  };
  std::vector<Row> rows;
  std::vector<double> highs;
  double top = 0.0;
  for (const OverviewEntry& entry : entries) {
    const double estimate = theta ? entry.theta_ml : entry.p_ml;
    // Only a missing estimate drops the data set. A row whose interval ends are NaN stays, and is
    // drawn later with its marker alone.
    if (!std::isfinite(estimate)) continue;
    const Row row{&entry, estimate, theta ? entry.theta_ci_low : entry.p_ci_low,
                  theta ? entry.theta_ci_high : entry.p_ci_high};
    rows.push_back(row);
    top = std::max(top, estimate);
    // An infinite or NaN upper end has no place in the sorted list from which the axis limit is
    // picked.
    if (std::isfinite(row.high)) highs.push_back(row.high);
  }
  const char* name = theta ? "theta" : "p";
  if (rows.empty()) {
    figure.reason = std::string("no data set has an estimate of ") + name;
    return figure;
  }
  // The axis holds every estimate and nine in ten of the upper ends, so that one interval with no
  // information does not squeeze all the others; an end beyond it is an arrow at the edge.
  if (!highs.empty()) {
    std::sort(highs.begin(), highs.end());
    // The index is cut down to a whole number: with 5 upper ends 0.9 * 4 = 3.6 gives index 3, so
    // the largest end does not set the axis, and with a single one the index is 0. The max keeps
    // every estimate on the axis even when it lies above that end.
    top = std::max(top, highs[static_cast<std::size_t>(0.9 * static_cast<double>(highs.size() - 1))]);
  }
  // p is a proportion, so the range handed to the axis never needs to go past 1.
  if (!theta) top = std::min(top, 1.0);
  // When all the estimates and the chosen upper end are 0, the range would be empty; theta then
  // gets 0 to 1 and p gets 0 to 0.1.
  const Axis axis = axis_over(0.0, top > 0.0 ? top : (theta ? 1.0 : 0.1), 6);
  const double width = context.width;
  const double label_right = forest_label_share * width;
  const std::vector<LegendEntry> legend{
      {LegendMark::series, {palette::vermillion, Marker::circle}, "LR p < 0.05 (aggregated)"},
      {LegendMark::series, {palette::black, Marker::square}, "LR p \u2265 0.05"}};
  // the legend spans the figure, above the titles' column and the axis
  const double legend_width = width - 24.0;
  const double forest_rows_top = (context.titles ? 28.0 : 8.0) + 34.0 + legend_height(legend_width, legend);
  const double rows_height = forest_row_height * static_cast<double>(rows.size());
  const double height = forest_rows_top + rows_height + forest_foot_height;
  // The vertical domain of 0 to 1 is only a filler. Rows are placed by their own transforms, and
  // the code below uses the frame for x positions and its left and right edges.
  Frame frame = make_frame(width, height, label_right + 12.0, forest_rows_top - 8.0, 20.0, forest_foot_height,
                           axis.low, axis.high, 0.0, 1.0);

  // Hands the layout to the page's script as attributes, taken from the same values that place the
  // rows here, so that the script need not repeat the numbers.
  std::string more = "data-rows-top=\"";
  append_coordinate(more, forest_rows_top);
  more += "\" data-row-height=\"";
  append_coordinate(more, forest_row_height);
  more += "\" data-foot-height=\"";
  append_coordinate(more, forest_foot_height);
  more += '"';
  if (!context.standalone) more += std::string(" id=\"forest-") + name + "\"";
  // As the height grows with the rows, the shown height is worked out from the ratio of height to
  // width and not read from the context.
  SvgDocument svg(width, height, std::string("chart overview forest ") + figure.kind, more, context.standalone,
                  context.shown_width, shown_size(context, height / width), context.standalone ? "img" : "group");
  const double legend_top =
      open_figure_in_look(svg, context, height, std::string("Forest plot of ") + name + " for every data set",
                          std::to_string(rows.size()) + " data sets, each with the ML estimate of " + name +
                              " and its profile-likelihood interval; a filled circle where the likelihood-ratio "
                              "test rejects the binomial at the 5 % level, an open square where it does not.",
                          std::string("ML estimates of ") + name + " with profile intervals");
  draw_legend(svg, 12.0, legend_top + 14.0, legend_width, legend);

  // Holds values at the axis ends: on an axis from 0 to 0.5 an upper end of 0.8, or an infinite
  // one, lands at 0.5. A NaN would pass through the clamp, so callers test the interval ends
  // first; estimates are already finite.
  const auto x_of = [&](double value) { return frame.x(std::clamp(value, axis.low, axis.high)); };
  // the upper axis with its labels, and grid lines down through the rows (the page's script moves
  // their ends and the lower axis when it hides rows)
  svg.open_group("class=\"tick-labels\" fill=\"#000000\"");
  for (const double tick : axis.ticks.values) {
    svg.text(frame.x(tick), forest_rows_top - 12.0, tick_label(tick, axis.ticks.step), Anchor::middle);
  }
  svg.close_group();
  svg.open_group("class=\"forest-grid\" stroke=\"#DDDDDD\" stroke-width=\"1\"");
  for (const double tick : axis.ticks.values) {
    svg.line(frame.x(tick), forest_rows_top - 8.0, frame.x(tick), forest_rows_top + rows_height);
  }
  svg.close_group();

  svg.open_group("class=\"forest-rows\"");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const OverviewEntry& entry = *row.entry;
    // The comparison is false for a NaN p-value, which therefore takes the square marker. The
    // legend and the description spell the level out as text, so they have to be changed together
    // with the constant.
    const bool aggregated = entry.lr_p_value < overview_lr_level;
    std::string attributes = "class=\"row\" transform=\"translate(0 ";
    // The half puts the origin at the middle of the row: with rows of 16, row 0 is centred 8 below
    // the top of the rows and row 2 is centred 40 below. Everything inside the group is drawn
    // around y = 0, so a row can be moved by its transform alone.
    append_coordinate(attributes, forest_rows_top + forest_row_height * (static_cast<double>(i) + 0.5));
    attributes += ")\" data-order=\"" + std::to_string(entry.ordinal) + "\" data-title=\"";
    // The title is free text inside a quoted attribute, where a bare quote would end the value
    // early.
    append_escaped(attributes, entry.title);
    // 17 digits keep values apart that the 3 digits of the labels would merge. NaN is written as
    // an empty attribute, so a reader can tell a missing value from a number.
    attributes += "\" data-est=\"" + format_number(row.estimate, 17) + "\" data-low=\"" +
                  (std::isnan(row.low) ? std::string() : format_number(row.low, 17)) + "\" data-high=\"" +
                  (std::isnan(row.high) ? std::string() : format_number(row.high, 17)) + "\" data-lr=\"" +
                  (std::isnan(entry.lr_p_value) ? std::string() : format_number(entry.lr_p_value, 17)) + "\"";
    svg.open_group(attributes);
    svg.title(label_of(entry) + ": " + name + " " + short_number(row.estimate) + " [" + short_number(row.low) + ", " +
              short_number(row.high) + "], LR p-value " + short_number(entry.lr_p_value));
    if (!context.standalone) svg.open_link("#set-" + std::to_string(entry.ordinal), {});
    // The text starts at 12 and may be label_right - 12 wide, so it ends by label_right, a further
    // 12 before the frame. At a width of 700 that is 252, with the frame starting at 264.
    svg.text(12.0, 4.0, fit_text(label_of(entry), label_right - 12.0, 12.0), Anchor::start);
    if (!context.standalone) svg.close_link();
    // Both ends are needed for a line. An infinite upper end passes this test on purpose of the
    // clamp: it is drawn to the edge and gets the arrow.
    if (!std::isnan(row.low) && !std::isnan(row.high)) {
      const double left = x_of(row.low), right = x_of(row.high);
      svg.line(left, 0.0, right, 0.0, "stroke=\"#000000\" stroke-width=\"1.5\"");
      if (row.high > axis.high) {
        // The tip reaches 6 past the frame's edge, which fits within the right margin of 20.
        svg.polygon({{right + 6.0, 0.0}, {right, -3.5}, {right, 3.5}}, "fill=\"#000000\"");
      }
    }
    // Painted after the interval so that the marker lies on top of the line; the square's white
    // fill hides the stretch beneath it.
    if (aggregated) {
      svg.circle(x_of(row.estimate), 0.0, 3.5, "fill=\"#D55E00\"");
    } else {
      svg.rect(x_of(row.estimate) - 3.0, -3.0, 6.0, 6.0, "fill=\"#FFFFFF\" stroke=\"#000000\" stroke-width=\"1.5\"");
    }
    svg.close_group();
    ++figure.markers;
  }
  svg.close_group();

  // the lower axis, in a group the script moves up when rows are hidden
  std::string foot = "class=\"forest-foot\" transform=\"translate(0 ";
  // The foot's contents are drawn from y = 0 at the lower edge of the last row, so shifting the
  // whole axis takes only a new transform.
  append_coordinate(foot, forest_rows_top + rows_height);
  foot += ")\"";
  svg.open_group(foot);
  svg.line(frame.left, 0.0, frame.right, 0.0, "stroke=\"#000000\"");
  svg.open_group("class=\"tick-labels\" fill=\"#000000\"");
  for (const double tick : axis.ticks.values) {
    svg.line(frame.x(tick), 0.0, frame.x(tick), 5.0, "stroke=\"#000000\"");
    svg.text(frame.x(tick), 17.0, tick_label(tick, axis.ticks.step), Anchor::middle);
  }
  svg.close_group();
  svg.text(0.5 * (frame.left + frame.right), 34.0, theta ? "theta, ML estimate and profile interval"
                                                          : "p, ML estimate and profile interval",
           Anchor::middle);
  svg.close_group();
  figure.svg = svg.finish();
  return figure;
}

// Draws the units needed against p on log axes, with up to two curves for each cv: solid from the
// power law and dashed from the beta-binomial. The curves come from sizes.curves, while the
// markers come from sizes.rows, the coarser table.
Figure sample_size_figure(const SampleSizes& sizes, const PowerLawFit& law, std::span<const double> p_grid,
                          std::span<const double> cvs, const FigureContext& context) {
  Figure figure;
  figure.kind = "sample-sizes";
  // NaN stands for an estimate that could not be made. Either model is enough for a figure, and
  // the curves of the other are then left out.
  const bool fitted = !std::isnan(law.b);
  const bool pooled = !std::isnan(sizes.theta_pooled);
  if (!sizes.problem.empty()) {
    figure.reason = sizes.problem + "; give the survey's with --unit-size";
  } else if (sizes.rows.empty() || p_grid.empty() || cvs.empty()) {
    figure.reason = "no sample sizes were computed";
  } else if (!fitted && !pooled) {
    figure.reason = "neither the power law nor a pooled theta could be estimated";
  }
  if (!figure.reason.empty()) return figure;

  // Reading the first row relies on the empty check above. The figure covers this one unit size,
  // and markers for rows with another n are skipped below.
  const std::int64_t unit_size = sizes.rows.front().n;
  const auto n = static_cast<double>(unit_size);
  double x_low = INFINITY, x_high = -INFINITY;
  for (const SampleSizeRow& row : sizes.curves) {
    // p has to be above 0 here, since log10 of 0 is minus infinity and would spoil the range.
    x_low = std::min(x_low, std::log10(row.p)), x_high = std::max(x_high, std::log10(row.p));
  }
  struct Curve {
    double cv = 0.0;
    bool power_law = true;
    std::vector<Point> points;  // exponents of ten
    SeriesStyle style;
    std::string label;
  };
  // Curves and markers both read the needed units through this one choice, so a curve cannot be
  // paired with the other model's markers.
  const auto units = [](const Curve& curve, const SampleSizeRow& row) {
    return curve.power_law ? row.units_power_law : row.units_beta_binomial;
  };
  std::vector<Curve> curves;
  double y_low = INFINITY, y_high = -INFINITY;
  for (std::size_t c = 0; c < cvs.size(); ++c) {
    // Colours repeat after the fifth cv: index 5 gives 5 % 5 = 0, the first colour again.
    const std::string_view colour = cv_colours[c % cv_colours.size()];
    for (const bool power_law : {true, false}) {
      if (power_law ? !fitted : !pooled) continue;
      Curve curve;
      curve.cv = cvs[c];
      curve.power_law = power_law;
      curve.style = {colour, power_law ? Marker::circle : Marker::square, !power_law, 1.8};
      curve.label = "cv " + short_number(cvs[c]) + (power_law ? ", power law" : ", beta-binomial");
      for (const SampleSizeRow& row : sizes.curves) {
        const double needed = units(curve, row);
        // The cv is compared exactly, so the rows must carry the very same double as cvs; a value
        // recomputed with a rounding difference would match nothing. Writing !(needed > 0.0) also
        // rejects NaN, which needed <= 0.0 would let through.
        if (row.cv != curve.cv || !(needed > 0.0) || !std::isfinite(needed)) continue;
        // Points are stored as exponents, so p = 0.01 with 100 units becomes (-2, 2).
        curve.points.push_back({std::log10(row.p), std::log10(needed)});
        y_low = std::min(y_low, curve.points.back().y), y_high = std::max(y_high, curve.points.back().y);
      }
      curves.push_back(std::move(curve));
    }
  }
  // y_low is still infinite when no curve received a point. Returning here also keeps infinite
  // ranges, such as those of an empty sizes.curves, away from log_ticks.
  if (!std::isfinite(y_low)) {
    figure.reason = "no sample size is finite";
    return figure;
  }
  // log_ticks is given plain values, hence the powers of ten, but its tick values are used as
  // exponents: they bound the frame, and the points handed to it are logarithms too.
  const Ticks x_ticks = log_ticks(std::pow(10.0, x_low), std::pow(10.0, x_high));
  const Ticks y_ticks = log_ticks(std::pow(10.0, y_low), std::pow(10.0, y_high));
  const double width = context.width, height = context.height;
  std::vector<LegendEntry> legend;
  for (const Curve& curve : curves) legend.push_back({LegendMark::line, curve.style, curve.label});
  const double margin = left_margin(y_ticks);
  const double top = (context.titles ? 28.0 : 8.0) + 24.0 + legend_height(width - margin - 16.0, legend);
  const Frame frame = make_frame(width, height, margin, top, 16.0, 52.0, x_ticks.values.front(), x_ticks.values.back(),
                                 y_ticks.values.front(), y_ticks.values.back());

  SvgDocument svg(width, height, "chart overview sample-sizes", {}, context.standalone, context.shown_width,
                  context.shown_height);
  std::string description = "Units of size " + short_number(n) + " needed for each coefficient of variation of the estimated p, against p, ";
  description += fitted ? "from the fitted power law (solid)" : "";
  description += fitted && pooled ? " and " : "";
  description += pooled ? "from the beta-binomial with the pooled theta " + short_number(sizes.theta_pooled) + " (dashed)" : "";
  description += "; both axes logarithmic.";
  const double legend_top = open_figure_in_look(svg, context, height, "Sampling units needed against p", description,
                                          "Sampling units needed, units of n = " + short_number(n));
  draw_legend(svg, frame.left, legend_top + 14.0, frame.right - frame.left, legend);
  draw_axes(svg, frame, x_ticks, y_ticks, "p, incidence (logarithmic)", "Sampling units (logarithmic)");
  for (const Curve& curve : curves) {
    draw_line(svg, frame, curve.points, curve.style, "curve");
    // markers at the grid's p, the rows of the table: filled circles on the law, open squares on the
    // beta-binomial
    std::string attributes = "class=\"grid-points\" ";
    // Both branches end inside an open quote, which the colour and the closing quote complete.
    // Circles take the colour as fill, squares as outline over white.
    attributes += curve.power_law ? "fill=\"" : "fill=\"#FFFFFF\" stroke-width=\"1.5\" stroke=\"";
    attributes += curve.style.colour;
    attributes += '"';
    svg.open_group(attributes);
    for (const SampleSizeRow& row : sizes.rows) {
      const double exponent = std::log10(row.p);
      const double needed = units(curve, row);
      // Applies the same tests as the curves plus the unit size. The frame's range was taken from
      // sizes.curves, so the p values of these rows should lie within the range of the curves for
      // the markers to fall inside it.
      if (row.n != unit_size || row.cv != curve.cv || !(needed > 0.0) || !std::isfinite(needed)) continue;
      const double x = frame.x(exponent), y = frame.y(std::log10(needed));
      if (curve.power_law) {
        svg.circle(x, y, 3.2);
      } else {
        svg.rect(x - 3.0, y - 3.0, 6.0, 6.0);
      }
      ++figure.markers;
    }
    svg.close_group();
  }
  figure.svg = svg.finish();
  return figure;
}

}  // namespace quillmere::fittool
