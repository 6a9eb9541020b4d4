/*
 * Draws the parts of a chart (title, axes, bars, lines, bands and legend) into an SVG document. A
 * caller first fixes the plotting area with make_frame, for which left_margin and legend_height
 * can tell the room needed; the frame's two scales then turn data values into figure coordinates
 * in every drawing function that takes it. Parts drawn later lie over earlier ones, so the order
 * of the calls decides what covers what. Each group opened is closed in the same function, and
 * colours and classes are mostly set on the group, which leaves its shapes with geometry alone.
 */
#include "fittool/figures/chart.h"

#include <algorithm>
#include <cmath>

namespace quillmere::fittool {

namespace {

// Shared by left_margin and draw_axes, so that a longer tick also widens the margin its labels
// need.
constexpr double tick_length = 5.0;
// Only measures the labels. It has to agree with the size they are shown at, or the legend would
// wrap too early or let entries run into each other.
constexpr double legend_font_size = 12.0;

// The fill is turned off because SVG would otherwise fill the area under an open line with black.
// The text starts without a space, so whatever is put before it must end in one.
std::string stroke(const SeriesStyle& style) {
  std::string attributes = "fill=\"none\" stroke=\"";
  attributes += style.colour;
  attributes += "\" stroke-width=\"";
  append_coordinate(attributes, style.line_width);
  attributes += '"';
  if (style.dashed) attributes += " stroke-dasharray=\"6 3\"";
  return attributes;
}

// The point is the marker's centre: a square of radius 3 starts 3 to the left and 3 above and is 6
// wide. Marker::none matches neither test and draws nothing.
void draw_marker(SvgDocument& svg, Marker marker, double radius, double x, double y) {
  if (marker == Marker::circle) svg.circle(x, y, radius);
  if (marker == Marker::square) svg.rect(x - radius, y - radius, 2 * radius, 2 * radius);
}

// The group attributes of markers: filled circles, open squares (so that overlapping markers of two
// series both stay visible).
std::string marker_group(const SeriesStyle& style, std::string_view css_class) {
  std::string attributes = "class=\"";
  attributes += css_class;
  attributes += '"';
  if (style.marker == Marker::square) {
    attributes += " fill=\"#FFFFFF\" stroke=\"";
    attributes += style.colour;
    attributes += "\" stroke-width=\"1.5\"";
  } else {
    attributes += " fill=\"";
    attributes += style.colour;
    attributes += '"';
  }
  return attributes;
}

std::vector<Point> to_figure(const Frame& frame, const std::vector<Point>& points) {
  std::vector<Point> mapped;
  mapped.reserve(points.size());
  for (const Point& point : points) mapped.push_back({frame.x(point.x), frame.y(point.y)});
  return mapped;
}

}  // namespace

Frame make_frame(double width, double height, double margin_left, double margin_top, double margin_right,
                 double margin_bottom, double x_low, double x_high, double y_low, double y_high) {
  Frame frame;
  frame.left = margin_left;
  frame.top = margin_top;
  frame.right = width - margin_right;
  frame.bottom = height - margin_bottom;
  frame.x = {x_low, x_high, frame.left, frame.right};
  // SVG's y grows downwards, so the low end of the data goes to the bottom edge. With a height of
  // 400 and margins of 30 above and 50 below, y_low lands at 350 and y_high at 30.
  frame.y = {y_low, y_high, frame.bottom, frame.top};
  return frame;
}

double left_margin(const Ticks& y_ticks) {
  // Stays 0 without ticks, which gives the least margin of 64. The fixed parts add up to 34, so
  // the margin grows once a label is wider than 30: a label of 40 gives 74.
  double widest = 0.0;
  for (std::size_t i = 0; i < y_ticks.values.size(); ++i) {
    // The same choice of label as in draw_axes; if the two differed, the margin would be measured
    // for text that is not drawn.
    const std::string label = i < y_ticks.labels.size() ? y_ticks.labels[i] : tick_label(y_ticks.values[i], y_ticks.step);
    widest = std::max(widest, text_width(label, 12.0));
  }
  // the title's line reaches 22 units from the left; a gap of 4, then the label and the tick's 8
  return std::max(64.0, 22.0 + 4.0 + widest + tick_length + 3.0);
}

void draw_title(SvgDocument& svg, double width, std::string_view title) {
  // Kept free on both sides: in a figure 640 wide the title is fitted to 616.
  const double margin = 12.0;
  // bold letters run about a tenth wider than the estimate's regular ones
  svg.text(margin, 20.0, isolated(fit_text(title, width - 2 * margin, 1.1 * title_font_size)), Anchor::start,
           "font-size=\"14\" font-weight=\"bold\"");
}

void draw_axes(SvgDocument& svg, const Frame& frame, const Ticks& x_ticks, const Ticks& y_ticks,
               std::string_view x_title, std::string_view y_title) {
  // Ticks outside the domain are skipped, and the domain may run either way. The slack saves a
  // tick at the very end that rounding has pushed over it: 3 * 0.1 is slightly above 0.3, yet it
  // is kept on an axis from 0 to 0.3.
  const auto inside = [](const LinearScale& scale, double value) {
    const double low = std::min(scale.domain_low, scale.domain_high);
    const double high = std::max(scale.domain_low, scale.domain_high);
    const double slack = 1e-9 * (high - low);
    return value >= low - slack && value <= high + slack;
  };
  // The grid comes first so that the black axes are drawn over it.
  svg.open_group("class=\"grid\" stroke=\"#E6E6E6\" stroke-width=\"1\"");
  for (const double value : y_ticks.values) {
    if (inside(frame.y, value)) svg.line(frame.left, frame.y(value), frame.right, frame.y(value));
  }
  svg.close_group();

  svg.open_group("class=\"axes\" stroke=\"#000000\" stroke-width=\"1\"");
  svg.line(frame.left, frame.bottom, frame.right, frame.bottom);
  svg.line(frame.left, frame.top, frame.left, frame.bottom);
  for (const double value : x_ticks.values) {
    if (inside(frame.x, value)) svg.line(frame.x(value), frame.bottom, frame.x(value), frame.bottom + tick_length);
  }
  for (const double value : y_ticks.values) {
    if (inside(frame.y, value)) svg.line(frame.left - tick_length, frame.y(value), frame.left, frame.y(value));
  }
  svg.close_group();

  svg.open_group("class=\"tick-labels\" fill=\"#000000\"");
  // Given labels win; a tick beyond the end of that list gets its value formatted to the step.
  const auto label = [](const Ticks& ticks, std::size_t i) {
    return i < ticks.labels.size() ? ticks.labels[i] : tick_label(ticks.values[i], ticks.step);
  };
  for (std::size_t i = 0; i < x_ticks.values.size(); ++i) {
    const double value = x_ticks.values[i];
    if (inside(frame.x, value)) svg.text(frame.x(value), frame.bottom + tick_length + 12.0, label(x_ticks, i), Anchor::middle);
  }
  for (std::size_t i = 0; i < y_ticks.values.size(); ++i) {
    const double value = y_ticks.values[i];
    if (inside(frame.y, value)) {
      // The y of an SVG text is its baseline, so 4 units down brings the digits level with the
      // tick.
      svg.text(frame.left - tick_length - 3.0, frame.y(value) + 4.0, label(y_ticks, i), Anchor::end);
    }
  }
  svg.close_group();

  svg.open_group("class=\"axis-titles\" fill=\"#000000\"");
  // make_frame does not set x_title_offset; a caller that wants another distance changes it in the
  // frame before this call.
  svg.text(0.5 * (frame.left + frame.right), frame.bottom + frame.x_title_offset, x_title, Anchor::middle);
  // rotated about its own anchor, so that it reads upwards beside the axis
  std::string rotate = "transform=\"rotate(-90 ";
  // The centre of the rotation repeats the position given to the text below. Change them together,
  // or the title swings away from the axis.
  append_coordinate(rotate, 16.0);
  rotate += ' ';
  append_coordinate(rotate, 0.5 * (frame.top + frame.bottom));
  rotate += ")\"";
  svg.text(16.0, 0.5 * (frame.top + frame.bottom), y_title, Anchor::middle, rotate);
  svg.close_group();
}

// Returns the number of bars drawn, which can be less than the number of heights. bar_width is in
// figure units, not in those of the x axis, and each bar is centred on its x. If one vector is
// longer, its surplus is ignored.
int draw_bars(SvgDocument& svg, const Frame& frame, const std::vector<double>& xs, const std::vector<double>& heights,
              double bar_width, std::string_view colour, std::string_view css_class) {
  std::string attributes = "class=\"";
  attributes += css_class;
  attributes += "\" fill=\"";
  attributes += colour;
  attributes += '"';
  svg.open_group(attributes);
  int drawn = 0;
  // Bars stand on the value 0, which is the bottom edge only if the y axis starts at 0.
  const double base = frame.y(0.0);
  for (std::size_t i = 0; i < xs.size() && i < heights.size(); ++i) {
    // Written as a negated comparison so that NaN is skipped too, along with zero, negative and
    // infinite heights.
    if (!(heights[i] > 0.0) || !std::isfinite(heights[i])) continue;
    const double top = frame.y(heights[i]);
    svg.rect(frame.x(xs[i]) - 0.5 * bar_width, top, bar_width, base - top);
    ++drawn;
  }
  svg.close_group();
  return drawn;
}

// Returns the number of markers, so a series without markers gives 0 although its line is drawn.
// The line goes in first: the white inside of square markers then covers it.
int draw_series(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points, const SeriesStyle& style,
                std::string_view css_class) {
  const std::vector<Point> mapped = to_figure(frame, points);
  std::string line_class = "class=\"";
  line_class += css_class;
  line_class += "-line\" ";
  svg.polyline(mapped, line_class + stroke(style));
  if (style.marker == Marker::none) return 0;
  svg.open_group(marker_group(style, css_class));
  for (const Point& point : mapped) draw_marker(svg, style.marker, style.marker_radius, point.x, point.y);
  svg.close_group();
  return static_cast<int>(mapped.size());
}

void draw_line(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points, const SeriesStyle& style,
               std::string_view css_class) {
  std::string attributes = "class=\"";
  attributes += css_class;
  attributes += "\" ";
  svg.polyline(to_figure(frame, points), attributes + stroke(style));
}

// Gives a slope for each point, for a curve that passes through them without overshooting. The
// points must be in order of x; two at the same x count as slope 0 between them. For (0,0), (1,1),
// (2,4) the pieces have slopes 1 and 3 and the tangents come out as 0, 2 and 4, those of the
// parabola y = x * x.
std::vector<double> smooth_tangents(const std::vector<Point>& p) {
  const std::size_t count = p.size();
  if (count < 3) return std::vector<double>(count, 0.0);
  std::vector<double> slope(count - 1);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const double dx = p[i + 1].x - p[i].x;
    slope[i] = dx > 0.0 ? (p[i + 1].y - p[i].y) / dx : 0.0;
  }
  std::vector<double> tangent(count);
  // at the ends the one-sided three-point tangent, also exact on a parabola, kept to the sign of the
  // end's slope and within three times it
  const auto end_tangent = [](double near_width, double far_width, double near_slope, double far_slope) {
    const double three_point =
        ((2.0 * near_width + far_width) * near_slope - near_width * far_slope) / (near_width + far_width);
    // A tangent against the end's own slope would make the curve first run the wrong way, so it
    // becomes flat.
    if (three_point * near_slope <= 0.0) return 0.0;
    return std::clamp(three_point, -3.0 * std::abs(near_slope), 3.0 * std::abs(near_slope));
  };
  tangent[0] = end_tangent(p[1].x - p[0].x, p[2].x - p[1].x, slope[0], slope[1]);
  // The same rule read from the right: the last interval is the near one and the one before it the
  // far one.
  tangent[count - 1] = end_tangent(p[count - 1].x - p[count - 2].x, p[count - 2].x - p[count - 3].x,
                                   slope[count - 2], slope[count - 3]);
  for (std::size_t i = 1; i + 1 < count; ++i) {
    // the three-point tangent, exact on a parabola; zero at a turning point, and within three times
    // the smaller neighbouring slope, which keeps each piece monotone
    if (slope[i - 1] * slope[i] <= 0.0) {
      // Slopes of opposite sign, or a flat piece on either side: any other tangent would carry the
      // curve past the point.
      tangent[i] = 0.0;
      continue;
    }
    const double before = p[i].x - p[i - 1].x;
    const double after = p[i + 1].x - p[i].x;
    // Each slope is weighted by the width of the other interval, so the shorter interval, whose
    // slope says more about this point, counts more. With equal widths and slopes 1 and 10 this
    // gives 5.5, which the limit cuts to 3.
    const double three_point = (after * slope[i - 1] + before * slope[i]) / (before + after);
    const double limit = 3.0 * std::min(std::abs(slope[i - 1]), std::abs(slope[i]));
    tangent[i] = std::clamp(three_point, -limit, limit);
  }
  return tangent;
}

void draw_smooth_line(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points,
                      const SeriesStyle& style, std::string_view css_class) {
  const std::vector<Point> p = to_figure(frame, points);
  const std::size_t count = p.size();
  if (count < 3) {
    // Two points give a straight line anyway. The data's points are passed on, not p, because
    // draw_line maps them itself.
    draw_line(svg, frame, points, style, css_class);
    return;
  }
  const std::vector<double> tangent = smooth_tangents(p);
  std::vector<Point> controls;
  controls.reserve(2 * (count - 1));
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // A cubic Bézier leaves its end points towards its controls, so controls a third of the width
    // along the tangents give the curve those slopes. From (1,1) with tangent 2 to (2,4) with
    // tangent 4 they are about (1.33, 1.67) and (1.67, 2.67).
    const double third = (p[i + 1].x - p[i].x) / 3.0;
    controls.push_back({p[i].x + third, p[i].y + tangent[i] * third});
    controls.push_back({p[i + 1].x - third, p[i + 1].y - tangent[i + 1] * third});
  }
  std::string attributes = "class=\"";
  attributes += css_class;
  attributes += "\" ";
  svg.cubic_path(p, controls, attributes + stroke(style));
}

void draw_band(SvgDocument& svg, const Frame& frame, const std::vector<Point>& lower, const std::vector<Point>& upper,
               std::string_view colour, std::string_view css_class) {
  std::vector<Point> outline = to_figure(frame, lower);
  const std::vector<Point> top = to_figure(frame, upper);
  // Along the lower edge and back along the upper one. Without the reversal the outline would
  // cross itself.
  outline.insert(outline.end(), top.rbegin(), top.rend());
  std::string attributes = "class=\"";
  attributes += css_class;
  attributes += "\" fill=\"";
  attributes += colour;
  attributes += "\" fill-opacity=\"0.35\" stroke=\"none\"";
  svg.polygon(outline, attributes);
}

namespace {

constexpr double legend_swatch = 26.0;
constexpr double legend_gap = 18.0;
constexpr double legend_row = 16.0;

// Where each entry of a legend goes, as (offset from the left, row), the legend's rows wrapped at max_width.
std::vector<std::pair<double, int>> legend_places(double max_width, const std::vector<LegendEntry>& entries) {
  std::vector<std::pair<double, int>> places;
  double at = 0.0;
  int row = 0;
  for (const LegendEntry& entry : entries) {
    const double width = legend_swatch + 6.0 + text_width(entry.label, legend_font_size);
    // An entry wider than max_width still gets a row of its own: at 0 nothing wraps, so no empty
    // row comes before it. With max_width 200 and two labels 60 wide, each entry takes 92, the
    // second would start at 110 and end at 202, and so it goes to row 1.
    if (at > 0.0 && at + width > max_width) {
      at = 0.0;
      ++row;
    }
    places.emplace_back(at, row);
    at += width + legend_gap;
  }
  return places;
}

}  // namespace

// Lets a caller reserve the room before drawing. The result fits only if draw_legend gets the same
// max_width and entries, since both wrap through legend_places.
double legend_height(double max_width, const std::vector<LegendEntry>& entries) {
  const auto places = legend_places(max_width, entries);
  return places.empty() ? 0.0 : legend_row * (places.back().second + 1);
}

void draw_legend(SvgDocument& svg, double x, double y, double max_width, const std::vector<LegendEntry>& entries) {
  svg.open_group("class=\"legend\"");
  const double swatch = legend_swatch;
  const auto places = legend_places(max_width, entries);
  const double first_row = y;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& entry = entries[i];
    const double at = x + places[i].first;
    // y becomes the baseline of this entry's row, counted from the first row's baseline that the
    // caller passed in. The swatch is centred 4 units above it, at about the middle of the
    // letters.
    y = first_row + legend_row * places[i].second;
    const double middle = y - 4.0;
    switch (entry.mark) {
      case LegendMark::bar: {
        std::string fill = "fill=\"";
        fill += entry.style.colour;
        fill += '"';
        // Ends at middle + 4, so the small bar stands on the text's baseline.
        svg.rect(at + 6.0, middle - 6.0, swatch - 12.0, 10.0, fill);
        break;
      }
      case LegendMark::band: {
        std::string fill = "fill=\"";
        fill += entry.style.colour;
        // The same opacity as in draw_band, so that the swatch matches the band.
        fill += "\" fill-opacity=\"0.35\"";
        svg.rect(at, middle - 5.0, swatch, 10.0, fill);
        break;
      }
      case LegendMark::series:
      case LegendMark::line: {
        svg.line(at, middle, at + swatch, middle, stroke(entry.style));
        if (entry.mark == LegendMark::series && entry.style.marker != Marker::none) {
          svg.open_group(marker_group(entry.style, "legend-marker"));
          // A fixed radius, not the style's own, so that large markers do not outgrow the row.
          draw_marker(svg, entry.style.marker, 3.2, at + 0.5 * swatch, middle);
          svg.close_group();
        }
        break;
      }
    }
    // The offset of 6 is also part of the width in legend_places; change both or the spacing goes
    // wrong.
    svg.text(at + swatch + 6.0, y, entry.label, Anchor::start);
  }
  svg.close_group();
}

}  // namespace quillmere::fittool
