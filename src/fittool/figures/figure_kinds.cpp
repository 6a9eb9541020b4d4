#include "fittool/figures/figure_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fittool/figures/chart.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

namespace {

// Expected frequencies below this many units are left out of the shown range of x unless observed.
constexpr double shown_expected_minimum = 0.05;
// Scatter markers of the size figure at most; beyond it units merge on a coarser grid.
constexpr std::size_t scatter_marker_limit = 1500;

constexpr SeriesStyle bb_style{palette::vermillion, Marker::circle, false, 1.5};
constexpr SeriesStyle binomial_style{palette::black, Marker::square, true, 1.5};

std::string format_short(double value) { return format_number(value, 3); }

std::string root_attributes(const FigureContext& context) {
  if (context.standalone) return {};
  return "data-set=\"" + std::to_string(context.ordinal) + "\"";
}

std::string heading(const DataSetResult& result) {
  return std::to_string(result.set_number) + ". " + result.title;
}

// Why no figure of the analysis can be drawn for this result, or empty when one can.
std::string unanalysed_reason(const DataSetResult& result) {
  if (result.status == FitStatus::rejected) {
    return result.message.empty() ? std::string("the data set was rejected") : "rejected: " + result.message;
  }
  if (result.status == FitStatus::failed) return result.message;
  return {};
}

// Each run of x values that a test put into one class of more than one x, as (first, last).
std::vector<std::pair<std::size_t, std::size_t>> pooled_runs(const std::vector<std::int32_t>& classes,
                                                            std::size_t low, std::size_t high) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t at = low;
  while (at <= high && at < classes.size()) {
    std::size_t end = at;
    while (end + 1 <= high && end + 1 < classes.size() && classes[end + 1] == classes[at]) ++end;
    if (classes[at] > 0 && end > at) runs.emplace_back(at, end);
    at = end + 1;
  }
  return runs;
}

// Data points (x, value) over [low, high], leaving out values that are not finite.
std::vector<Point> series_points(const std::vector<double>& values, std::size_t low, std::size_t high) {
  std::vector<Point> points;
  for (std::size_t x = low; x <= high && x < values.size(); ++x) {
    if (std::isfinite(values[x])) points.push_back({static_cast<double>(x), values[x]});
  }
  return points;
}

// Ticks for whole numbers: never a step below 1.
Ticks integer_ticks(double low, double high, int target_count) {
  Ticks ticks = nice_ticks(low, high, target_count);
  if (ticks.step < 1.0) {
    ticks.step = 1.0;
    ticks.values.clear();
    for (double v = std::floor(low); v <= std::ceil(high); v += 1.0) ticks.values.push_back(v);
  }
  return ticks;
}

// The axis of a non-negative quantity from 0 to the first round tick at or above top.
Ticks zero_based_ticks(double top, int target_count) {
  if (!(top > 0.0) || !std::isfinite(top)) top = 1.0;
  return nice_ticks(0.0, top, target_count);
}

}  // namespace

Figure frequency_figure(const DataSetResult& result, const FigureContext& context) {
  Figure figure;
  figure.kind = "frequencies";
  figure.reason = unanalysed_reason(result);
  const FrequencyRows& table = result.table;
  const std::size_t classes = std::max({table.observed.size(), table.expected_bb.size(), table.expected_binomial.size()});
  if (figure.reason.empty() && classes == 0) figure.reason = "no frequencies to draw";
  if (!figure.reason.empty()) return figure;

  const auto value = [](const auto& values, std::size_t x) -> double {
    return x < values.size() ? static_cast<double>(values[x]) : 0.0;
  };
  const auto finite_value = [&](const std::vector<double>& values, std::size_t x) {
    const double v = value(values, x);
    return std::isfinite(v) ? v : 0.0;
  };
  std::size_t low = classes;
  std::size_t high = 0;
  double top = 0.0;
  for (std::size_t x = 0; x < classes; ++x) {
    const double observed = value(table.observed, x);
    const double bb = finite_value(table.expected_bb, x);
    const double binomial = finite_value(table.expected_binomial, x);
    if (observed > 0.0 || bb >= shown_expected_minimum || binomial >= shown_expected_minimum) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
    top = std::max({top, observed, bb, binomial});
  }
  if (low > high) low = 0, high = classes - 1;

  // a little room above the highest bar or marker, so that none touches the frame's top
  const Ticks y_ticks = zero_based_ticks(1.04 * top, 5);
  Frame frame = make_frame(figure_width, figure_height, 64.0, 64.0, 16.0, 88.0, static_cast<double>(low) - 0.6,
                           static_cast<double>(high) + 0.6, 0.0, y_ticks.values.back());
  frame.x_title_offset = 80.0;
  const Ticks x_ticks = integer_ticks(static_cast<double>(low), static_cast<double>(high), 12);

  SvgDocument svg(figure_width, figure_height, "chart frequencies", root_attributes(context), context.standalone);
  svg.title(heading(result) + ": observed and expected frequencies");
  draw_title(svg, figure_width, heading(result));

  // markers no wider than most of a class, so that crowded classes stay apart
  const double class_width = frame.x(1.0) - frame.x(0.0);
  SeriesStyle bb = bb_style;
  SeriesStyle binomial = binomial_style;
  bb.marker_radius = binomial.marker_radius = std::clamp(0.36 * class_width, 1.2, 3.2);

  const bool has_bb = !series_points(table.expected_bb, low, high).empty();
  const bool has_binomial = !series_points(table.expected_binomial, low, high).empty();
  std::vector<LegendEntry> legend;
  if (!table.observed.empty()) legend.push_back({LegendMark::bar, {palette::sky_blue}, "Observed"});
  // parameters that exist only (generation mode has none fitted)
  const auto parameters = [](const std::vector<std::pair<const char*, double>>& values) {
    std::string text;
    for (const auto& [name, number] : values) {
      if (!std::isfinite(number)) continue;
      text += text.empty() ? " (" : ", ";
      text += std::string(name) + " = " + format_short(number);
    }
    return text.empty() ? text : text + ")";
  };
  if (has_bb) {
    legend.push_back({LegendMark::series, bb_style,
                      "Beta-binomial" + parameters({{"p", result.p_ml}, {"theta", result.theta_ml}})});
  }
  if (has_binomial) {
    legend.push_back({LegendMark::series, binomial_style, "Binomial" + parameters({{"p", result.p_binomial}})});
  }
  draw_legend(svg, frame.left, 42.0, frame.right - frame.left, legend);

  draw_axes(svg, frame, x_ticks, y_ticks, "x, affected observations in a unit", "Units");

  std::vector<double> xs;
  std::vector<double> heights;
  for (std::size_t x = low; x <= high; ++x) {
    xs.push_back(static_cast<double>(x));
    heights.push_back(value(table.observed, x));
  }
  figure.bars = draw_bars(svg, frame, xs, heights, std::min(0.8 * class_width, 48.0), palette::sky_blue, "bars");
  if (has_bb) figure.markers += draw_series(svg, frame, series_points(table.expected_bb, low, high), bb, "markers bb");
  if (has_binomial) {
    figure.markers +=
        draw_series(svg, frame, series_points(table.expected_binomial, low, high), binomial, "markers binomial");
  }

  // Brackets under the tick labels: one row per test, a bracket over the x values pooled into a class.
  struct Row {
    const std::vector<std::int32_t>& classes;
    const char* label;
    SeriesStyle style;
  };
  const Row rows[] = {{table.class_bb, "pooled, BB", bb_style}, {table.class_binomial, "pooled, bin.", binomial_style}};
  double row_y = frame.bottom + 34.0;
  for (const Row& row : rows) {
    const auto runs = pooled_runs(row.classes, low, high);
    if (!runs.empty()) {
      svg.text(frame.left - 6.0, row_y + 3.0, row.label, Anchor::end, "font-size=\"9\"");
      std::string attributes = "class=\"pooled\" fill=\"none\" stroke=\"";
      attributes += row.style.colour;
      attributes += "\" stroke-width=\"1.5\"";
      svg.open_group(attributes);
      for (const auto& [first, last] : runs) {
        const double left = frame.x(static_cast<double>(first) - 0.4);
        const double right = frame.x(static_cast<double>(last) + 0.4);
        svg.polyline({{left, row_y - 4.0}, {left, row_y}, {right, row_y}, {right, row_y - 4.0}});
        ++figure.pooled;
      }
      svg.close_group();
    }
    row_y += 16.0;
  }
  figure.svg = svg.finish();
  return figure;
}

Figure profile_figure(const DataSetResult& result, const FigureContext& context) {
  Figure figure;
  figure.kind = "profile";
  figure.reason = unanalysed_reason(result);
  const ThetaProfile& profile = result.profile;
  if (figure.reason.empty()) {
    if (result.status == FitStatus::generated) {
      figure.reason = "generation mode: no observations, so no likelihood";
    } else if (result.status == FitStatus::theta_not_identifiable) {
      figure.reason = "theta is not identifiable: every unit has n = 1";
    } else if (result.status == FitStatus::p_at_boundary) {
      figure.reason = "p is at the boundary of its range, where theta has no profile";
    }
  }
  // The points that can be drawn: finite theta and deviance, in increasing theta.
  std::vector<Point> curve;
  for (std::size_t i = 0; i < profile.theta.size() && i < profile.deviance.size(); ++i) {
    const double deviance = std::max(profile.deviance[i], 0.0);
    if (std::isfinite(profile.theta[i]) && std::isfinite(deviance)) curve.push_back({profile.theta[i], deviance});
  }
  if (figure.reason.empty() && curve.size() < 2) figure.reason = "no profile of theta was computed";
  if (figure.reason.empty() && !std::isfinite(result.theta_ml)) figure.reason = "no estimate of theta";
  if (!figure.reason.empty()) return figure;
  // the maximum itself is a point of the profile, at deviance 0, and so are the interval's ends, at the
  // cut-off: the smooth curve turns and crosses exactly there
  const double cutoff = profile.cutoff;
  curve.push_back({result.theta_ml, 0.0});
  if (result.theta_ci_low > 0.0 && std::isfinite(result.theta_ci_low)) curve.push_back({result.theta_ci_low, cutoff});
  if (std::isfinite(result.theta_ci_high)) curve.push_back({result.theta_ci_high, cutoff});
  std::sort(curve.begin(), curve.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
  // points closer than a ten-thousandth of the span are one point (an interval end may fall on a
  // point of the profile); nearer ones would give the curve a slope of rounding errors
  const double too_close = 1e-4 * (curve.back().x - curve.front().x);
  curve.erase(std::unique(curve.begin(), curve.end(),
                          [too_close](const Point& a, const Point& b) { return b.x - a.x <= too_close; }),
              curve.end());

  // The deviance axis shows the interval's region: up to about three cut-offs, less if the curve stays lower.
  double deviance_top = 0.0;
  for (const Point& point : curve) deviance_top = std::max(deviance_top, point.y);
  deviance_top = std::clamp(deviance_top, 1.25 * cutoff, 3.0 * cutoff);
  const Ticks y_ticks = zero_based_ticks(deviance_top, 5);
  const double y_top = y_ticks.values.back();

  // theta from the last point above the axis's top before the curve comes into view, to the end
  std::size_t first = 0;
  while (first + 1 < curve.size() && curve[first + 1].y > y_top) ++first;
  double theta_low = curve[first].x;
  const double theta_high = curve.back().x;
  if (theta_low > 0.0 && theta_low < 0.1 * theta_high) theta_low = 0.0;
  const Ticks x_ticks = nice_ticks(theta_low, theta_high, 8);

  Frame frame = make_frame(figure_width, figure_height, 64.0, 64.0, 16.0, 56.0, theta_low, theta_high, 0.0, y_top);
  SvgDocument svg(figure_width, figure_height, "chart profile", root_attributes(context), context.standalone);
  svg.title(heading(result) + ": profile of theta");
  draw_title(svg, figure_width, heading(result));

  const std::string level_percent = format_short(100.0 * result.ci_level) + " %";
  const bool upper_reached = std::isfinite(result.theta_ci_high);
  const bool has_interval = std::isfinite(result.theta_ci_low) && !std::isnan(result.theta_ci_high);
  std::vector<LegendEntry> legend;
  legend.push_back({LegendMark::line, {palette::blue, Marker::none, false, 2.0}, "Deviance of the profile"});
  if (has_interval) {
    legend.push_back({LegendMark::band, {palette::sky_blue},
                      level_percent + " interval" + (upper_reached ? "" : " (upper end not reached)")});
  }
  legend.push_back({LegendMark::line, {palette::black, Marker::none, true, 1.0},
                    "Chi-square cut-off " + format_short(cutoff)});
  legend.push_back({LegendMark::series, {palette::vermillion, Marker::circle, false, 0.0},
                    "ML theta = " + format_short(result.theta_ml)});
  draw_legend(svg, frame.left, 42.0, frame.right - frame.left, legend);

  if (has_interval) {
    const double left = std::clamp(frame.x(result.theta_ci_low), frame.left, frame.right);
    const double right = upper_reached ? std::clamp(frame.x(result.theta_ci_high), frame.left, frame.right) : frame.right;
    std::string attributes = "class=\"interval\" fill=\"";
    attributes += palette::sky_blue;
    attributes += "\" fill-opacity=\"0.35\"";
    svg.rect(left, frame.top, right - left, frame.bottom - frame.top, attributes);
  }
  draw_axes(svg, frame, x_ticks, y_ticks, "theta", "Deviance, 2 (max ln L - profile ln L)");

  // The curve in pieces inside the frame: cut where it leaves through the top.
  std::vector<std::vector<Point>> pieces(1);
  for (std::size_t i = first; i < curve.size(); ++i) {
    const Point point = curve[i];
    if (i > first) {
      const Point previous = curve[i - 1];
      const bool was_in = previous.y <= y_top;
      const bool is_in = point.y <= y_top;
      if (was_in != is_in) {
        const double t = (y_top - previous.y) / (point.y - previous.y);
        pieces.back().push_back({previous.x + t * (point.x - previous.x), y_top});
        if (!is_in) pieces.emplace_back();
      }
    }
    if (point.y <= y_top) pieces.back().push_back(point);
  }
  for (const auto& piece : pieces) {
    if (piece.size() >= 2) draw_smooth_line(svg, frame, piece, {palette::blue, Marker::none, false, 2.0}, "deviance");
  }
  draw_line(svg, frame, {{theta_low, cutoff}, {theta_high, cutoff}}, {palette::black, Marker::none, true, 1.0}, "cutoff");
  svg.open_group("class=\"markers ml\" fill=\"#D55E00\"");
  svg.circle(frame.x(std::clamp(result.theta_ml, theta_low, theta_high)), frame.y(0.0), 4.0);
  svg.close_group();
  figure.markers = 1;
  figure.svg = svg.finish();
  return figure;
}

Figure size_figure(const DataSet& data, const DataSetResult& result, const FigureContext& context) {
  Figure figure;
  figure.kind = "sizes";
  const bool varying = result.n_min && result.n_max && *result.n_min != *result.n_max;
  if (!varying || data.generation || data.x.empty()) {
    figure.applies = false;
    return figure;
  }
  figure.reason = unanalysed_reason(result);
  if (figure.reason.empty() && !(std::isfinite(result.p_ml) && std::isfinite(result.theta_ml))) {
    figure.reason = "no fitted p and theta to draw a band from";
  }
  if (!figure.reason.empty()) return figure;

  const double n_low = static_cast<double>(*result.n_min);
  const double n_high = static_cast<double>(*result.n_max);
  const Ticks x_ticks = integer_ticks(n_low, n_high, 10);
  const Ticks y_ticks = nice_ticks(0.0, 1.0, 5);
  const Frame frame =
      make_frame(figure_width, figure_height, 64.0, 64.0, 16.0, 56.0, n_low - 0.5, n_high + 0.5, 0.0, 1.0);

  SvgDocument svg(figure_width, figure_height, "chart sizes", root_attributes(context), context.standalone);
  svg.title(heading(result) + ": x/n against n");
  draw_title(svg, figure_width, heading(result));
  const SeriesStyle unit_style{palette::blue, Marker::circle, false, 0.0};
  const SeriesStyle p_style{palette::vermillion, Marker::none, false, 2.0};
  draw_legend(svg, frame.left, 42.0, frame.right - frame.left,
              {{LegendMark::series, unit_style, "Units, x/n"},
               {LegendMark::line, p_style, "Fitted p = " + format_short(result.p_ml)},
               {LegendMark::band, {palette::orange}, "95 % of units under the beta-binomial"}});

  // The band the analysis computed at some of the unit sizes, as steps reaching halfway to the neighbours.
  const SizeBand& band = result.band;
  const std::vector<std::int32_t>& sizes = band.n;
  std::vector<Point> lower;
  std::vector<Point> upper;
  for (std::size_t k = 0; k < sizes.size() && k < band.x_low.size() && k < band.x_high.size(); ++k) {
    const std::int32_t n = sizes[k];
    const std::int32_t q_low = band.x_low[k];
    const std::int32_t q_high = band.x_high[k];
    const double left = k == 0 ? n_low - 0.5 : 0.5 * (sizes[k - 1] + n);
    const double right = k + 1 == sizes.size() ? n_high + 0.5 : 0.5 * (n + sizes[k + 1]);
    lower.push_back({left, static_cast<double>(q_low) / n});
    lower.push_back({right, static_cast<double>(q_low) / n});
    upper.push_back({left, static_cast<double>(q_high) / n});
    upper.push_back({right, static_cast<double>(q_high) / n});
  }
  draw_band(svg, frame, lower, upper, palette::orange, "band");
  draw_axes(svg, frame, x_ticks, y_ticks, "n, observations in a unit", "x/n, proportion affected");
  draw_line(svg, frame, {{n_low - 0.5, result.p_ml}, {n_high + 0.5, result.p_ml}}, p_style, "fitted-p");

  // Units merged where their markers would coincide: first the distinct (n, x), then, beyond the
  // limit, on a grid in figure units that doubles until few enough cells are left. Keys in sorted
  // vectors, so that a million units cost a sort, not a tree.
  const auto key = [](std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; };
  std::vector<std::uint64_t> keys;
  keys.reserve(std::min(data.x.size(), data.n.size()));
  for (std::size_t i = 0; i < data.x.size() && i < data.n.size(); ++i) {
    keys.push_back(key(static_cast<std::uint32_t>(data.n[i]), static_cast<std::uint32_t>(data.x[i])));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<Point> marks;
  marks.reserve(keys.size());
  for (const std::uint64_t k : keys) {
    const double n = static_cast<double>(k >> 32);
    const double x = static_cast<double>(k & 0xFFFFFFFFu);
    marks.push_back({frame.x(n), frame.y(x / n)});
  }
  // a cell's marker stands at the mean of the markers it merges, so that it stays on its data
  std::vector<std::pair<std::uint64_t, Point>> cells;
  for (double grid = 1.0; marks.size() > scatter_marker_limit; grid *= 2.0) {
    // figure coordinates lie within 0..figure_width and 0..figure_height, so cells fit 32 bits each
    cells.clear();
    for (const Point& mark : marks) {
      cells.emplace_back(key(static_cast<std::uint32_t>(std::floor(mark.x / grid)),
                             static_cast<std::uint32_t>(std::floor(mark.y / grid))),
                         mark);
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    marks.clear();
    for (std::size_t first = 0; first < cells.size();) {
      std::size_t end = first;
      Point sum;
      while (end < cells.size() && cells[end].first == cells[first].first) {
        sum.x += cells[end].second.x;
        sum.y += cells[end].second.y;
        ++end;
      }
      const auto count = static_cast<double>(end - first);
      marks.push_back({sum.x / count, sum.y / count});
      first = end;
    }
  }
  svg.open_group("class=\"markers units\" fill=\"#0072B2\" fill-opacity=\"0.6\"");
  for (const Point& mark : marks) svg.circle(mark.x, mark.y, 2.5);
  svg.close_group();
  figure.markers = static_cast<int>(marks.size());
  figure.svg = svg.finish();
  return figure;
}

}  // namespace quillmere::fittool
