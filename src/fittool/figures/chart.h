#pragma once
// The parts every figure is made of: a frame with its scales, axes with ticks and titles, a title line,
// a legend, and the marks (bars, markers joined by lines, lines, bands), in one palette.

#include <string>
#include <string_view>
#include <vector>

#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

// Okabe and Ito's colour-blind-safe palette (2008), with black; the marks that share a figure also
// differ in lightness, marker shape and dash, so that a grey print keeps them apart.
namespace palette {
inline constexpr std::string_view sky_blue = "#56B4E9";
inline constexpr std::string_view vermillion = "#D55E00";
inline constexpr std::string_view blue = "#0072B2";
inline constexpr std::string_view orange = "#E69F00";
inline constexpr std::string_view black = "#000000";
inline constexpr std::string_view grey = "#666666";
}  // namespace palette

inline constexpr double figure_width = 640.0;
inline constexpr double figure_height = 400.0;
inline constexpr double title_font_size = 14.0;

// Where the plot area lies in the figure and how data map onto it.
struct Frame {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
  LinearScale x;
  LinearScale y;
  double x_title_offset = 35.0;  // from the bottom of the frame to the x axis title's baseline
};

// A frame inside margins of the figure, with the data domains of both axes (y upwards).
Frame make_frame(double width, double height, double margin_left, double margin_top, double margin_right,
                 double margin_bottom, double x_low, double x_high, double y_low, double y_high);

// The left margin that holds the labels of y_ticks beside the axis and the rotated y axis title left
// of them: at least 64 units.
double left_margin(const Ticks& y_ticks);

// The title line at the top, shortened to the figure's width; the full text stays in the SVG title.
void draw_title(SvgDocument& svg, double width, std::string_view title);

// Axes on the left and bottom of the frame, ticks at the given values (those inside the domain) with
// their labels, and the axis titles; light grid lines across the plot at the y ticks.
void draw_axes(SvgDocument& svg, const Frame& frame, const Ticks& x_ticks, const Ticks& y_ticks,
               std::string_view x_title, std::string_view y_title);

enum class Marker : unsigned char { none, circle, square };

// How a series of points is drawn: its colour, marker shape and line dash.
struct SeriesStyle {
  std::string_view colour;
  Marker marker = Marker::circle;
  bool dashed = false;
  double line_width = 1.5;
  double marker_radius = 3.2;  // half the side of a square
};

// Vertical bars from zero at data positions xs with heights in data units, bar_width in figure units;
// in a group of class css_class. Bars of height zero are not drawn; returns how many were.
int draw_bars(SvgDocument& svg, const Frame& frame, const std::vector<double>& xs, const std::vector<double>& heights,
              double bar_width, std::string_view colour, std::string_view css_class);

// Points in data units drawn as markers, joined by a line, each in a group of its own class
// (css_class for the markers, css_class plus "-line" for the line). Returns the number of markers.
int draw_series(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points, const SeriesStyle& style,
                std::string_view css_class);

// A line through points in data units.
void draw_line(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points, const SeriesStyle& style,
               std::string_view css_class);

// A smooth curve through points in data units (increasing x): the cubic Hermite interpolant with
// three-point tangents, limited as Fritsch and Carlson (1980) do so that it is monotone between
// points and adds no wiggle of its own.
void draw_smooth_line(SvgDocument& svg, const Frame& frame, const std::vector<Point>& points,
                      const SeriesStyle& style, std::string_view css_class);
// The tangents of that curve at its points (three or more, increasing x; zeros for fewer). An affine
// map of the axes leaves the curve as it is, so data units and figure units serve alike.
std::vector<double> smooth_tangents(const std::vector<Point>& points);

// The band between lower and upper (the same xs), in data units, filled lightly.
void draw_band(SvgDocument& svg, const Frame& frame, const std::vector<Point>& lower, const std::vector<Point>& upper,
               std::string_view colour, std::string_view css_class);

enum class LegendMark : unsigned char { bar, series, line, band };

struct LegendEntry {
  LegendMark mark = LegendMark::line;
  SeriesStyle style;
  std::string label;
};

// A legend in one row from (x, y) (the first row's baseline), wrapped onto further rows when the
// entries do not fit max_width.
void draw_legend(SvgDocument& svg, double x, double y, double max_width, const std::vector<LegendEntry>& entries);
// The height its rows take, 16 units each.
double legend_height(double max_width, const std::vector<LegendEntry>& entries);

}  // namespace quillmere::fittool
