#include "fittool/figures/figure_kinds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "fittool/figures/chart.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

namespace {

// Expected frequencies below this many units are left out of the shown range of x unless observed.
constexpr double shown_expected_minimum = 0.05;
// Classes of x the frequency figure draws at most: about 9 units of width each in a figure of 640.
constexpr std::size_t frequency_class_limit = 60;
// Scatter markers of the size figure at most; beyond it units merge on a coarser grid.
constexpr std::size_t scatter_marker_limit = 1500;

constexpr SeriesStyle bb_style{palette::vermillion, Marker::circle, false, 1.5};
constexpr SeriesStyle binomial_style{palette::black, Marker::square, true, 1.5};

// Numbers in legends and descriptions as the page's tables give them.
std::string format_short(double value) { return format_number(value, 4); }

std::string root_attributes(const FigureContext& context) {
  if (context.standalone) return {};
  return "data-set=\"" + std::to_string(context.ordinal) + "\"";
}

// "3. Title", or "File 2, set 3: Title" in a run of several files, as the page's headings.
std::string plain_heading(const DataSetResult& result, int file_place = 0) {
  if (file_place > 0) {
    return "File " + std::to_string(file_place) + ", set " + std::to_string(result.set_number) + ": " +
           shown_title(result.title);
  }
  return std::to_string(result.set_number) + ". " + shown_title(result.title);
}

// The figure's root, its accessible name and description, a white background, and the heading line
// when the context asks for it. Returns the top of the space left for the legend.
double open_figure(SvgDocument& svg, const FigureContext& context, const DataSetResult& result, std::string_view what,
                   const std::string& description) {
  return open_figure_in_look(svg, context, context.height,
                             isolated(plain_heading(result, context.file_place)) + ": " + std::string(what), description,
                             plain_heading(result, context.file_place));
}

// "p = 0.1904" or "p < 1e-300"
std::string p_equals(double p) {
  const std::string text = format_p_value(p, 4);
  return text.front() == '<' ? "p " + text : "p = " + text;
}

// A goodness-of-fit test in words: "chi-square 3.21, df 4, p = 0.52", or why there is none.
std::string gof_words(const GoodnessOfFit& gof) {
  if (!std::isfinite(gof.statistic)) return "no goodness-of-fit test";
  std::string text = "goodness of fit chi-square " + format_short(gof.statistic);
  if (gof.df) text += ", df " + std::to_string(*gof.df);
  if (!std::isnan(gof.p_value)) text += ", " + p_equals(gof.p_value);
  return text;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// A name as given, "plot" or "leaf/leaves": its singular, and its plural (an s added when none is given).
std::string singular(const std::string& name) { return name.substr(0, name.find('/')); }
std::string plural(const std::string& name) {
  const std::size_t slash = name.find('/');
  return slash != std::string::npos ? name.substr(slash + 1) : name + "s";
}

// Why no figure of the analysis can be drawn for this result, or empty when one can.
std::string unanalysed_reason(const DataSetResult& result) {
  if (result.status == FitStatus::rejected) {
    return result.message.empty() ? std::string("the data set was rejected") : "rejected: " + result.message;
  }
  if (result.status == FitStatus::failed) return result.message;
  return {};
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

FigureContext figure_look(double width_pt, bool in_mm, double font_pt) {
  FigureContext look;
  const double unit_pt = font_pt / 12.0;
  // the viewBox holds a tenth of a unit: rounded down, so that text is never smaller than asked
  look.width = std::floor(10.0 * width_pt / unit_pt * (1.0 + 1e-12)) / 10.0;
  look.height = std::max(std::floor(6.25 * look.width) / 10.0, narrowest_figure);
  const double height_pt = look.height * unit_pt;
  const auto shown = [in_mm](double points) {
    // to a thousandth of a millimetre or a pixel, so that the shape is the viewBox's
    const double value = in_mm ? points * 25.4 / 72.0 : points * 96.0 / 72.0;
    std::string text = format_number(std::round(1000.0 * value) / 1000.0, 9);
    return in_mm ? text + "mm" : text;
  };
  // the default, 640 x 400 pixels, keeps the plain numbers it always had
  if (in_mm || std::abs(width_pt - 480.0) > 1e-9 || std::abs(font_pt - 9.0) > 1e-9) {
    look.shown_width = shown(width_pt);
    look.shown_height = shown(height_pt);
  }
  return look;
}

double open_figure_in_look(SvgDocument& svg, const FigureContext& context, double height, std::string_view name,
                           const std::string& description, std::string_view heading) {
  svg.title(name);
  svg.description(description);
  svg.rect(0.0, 0.0, context.width, height, "class=\"background\" fill=\"#FFFFFF\"");
  if (!context.titles) return 8.0;
  draw_title(svg, context.width, heading);
  return 28.0;
}

std::string shown_size(const FigureContext& context, double ratio) {
  if (context.shown_width.empty()) return {};
  std::size_t digits = 0;
  while (digits < context.shown_width.size() &&
         (std::isdigit(static_cast<unsigned char>(context.shown_width[digits])) || context.shown_width[digits] == '.')) {
    ++digits;
  }
  const double width = std::atof(context.shown_width.substr(0, digits).c_str());
  std::string size;
  append_coordinate(size, width * ratio);
  return size + context.shown_width.substr(digits);
}

FrequencyClasses frequency_classes(const FrequencyRows& table, std::size_t max_classes) {
  FrequencyClasses classes;
  const std::size_t count = std::max({table.observed.size(), table.expected_bb.size(), table.expected_binomial.size()});
  const auto observed = [&](std::size_t x) { return x < table.observed.size() ? table.observed[x] : 0; };
  const auto expected = [](const std::vector<double>& values, std::size_t x) {
    return x < values.size() ? values[x] : 0.0;
  };
  std::size_t low = count;
  std::size_t high = 0;
  for (std::size_t x = 0; x < count; ++x) {
    const double bb = expected(table.expected_bb, x);
    const double binomial = expected(table.expected_binomial, x);
    if (observed(x) > 0 || (std::isfinite(bb) && bb >= shown_expected_minimum) ||
        (std::isfinite(binomial) && binomial >= shown_expected_minimum)) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
  }
  if (count == 0) return classes;
  if (low > high) low = 0, high = count - 1;
  // the narrowest round width (1, 2, 5 times a power of ten) that leaves at most max_classes classes
  std::size_t width = 1;
  std::size_t decade = 1;
  while (high / width - low / width + 1 > std::max<std::size_t>(max_classes, 1)) {
    if (width == decade) {
      width = 2 * decade;
    } else if (width == 2 * decade) {
      width = 5 * decade;
    } else {
      decade *= 10;
      width = decade;
    }
  }
  classes.width = static_cast<std::int32_t>(width);
  classes.grouped = width > 1;
  const bool has_observed = !table.observed.empty();
  for (std::size_t first = low / width * width; first <= high; first += width) {
    FrequencyClass c;
    c.first = static_cast<std::int32_t>(std::max(first, low));
    c.last = static_cast<std::int32_t>(std::min(first + width - 1, high));
    c.has_observed = has_observed;
    const auto extend = [](std::int32_t value, std::int32_t& from, std::int32_t& to) {
      if (value <= 0) return;
      if (from == 0) from = value;
      to = value;
    };
    for (auto x = static_cast<std::size_t>(c.first); x <= static_cast<std::size_t>(c.last); ++x) {
      c.observed += observed(x);
      c.expected_bb += expected(table.expected_bb, x);
      c.expected_binomial += expected(table.expected_binomial, x);
      if (x < table.class_bb.size()) extend(table.class_bb[x], c.class_bb_first, c.class_bb_last);
      if (x < table.class_binomial.size()) extend(table.class_binomial[x], c.class_binomial_first, c.class_binomial_last);
    }
    if (table.expected_bb.empty()) c.expected_bb = not_available;
    if (table.expected_binomial.empty()) c.expected_binomial = not_available;
    classes.rows.push_back(c);
  }
  return classes;
}

namespace {

// The frequency figure of widely varying sizes: units by class of x/n (x = 0 alone, then tenths)
// against the numbers each model expects in the class, summed over the units of every size.
Figure proportion_frequency_figure(const DataSetResult& result, const FigureContext& context, Figure figure) {
  const ProportionClasses& classes = result.proportion_classes;
  const std::size_t count = std::min({classes.observed.size(), classes.expected_bb.size(), classes.expected_binomial.size()});
  double top = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    top = std::max({top, static_cast<double>(classes.observed[k]), classes.expected_bb[k], classes.expected_binomial[k]});
  }
  const std::string units = plural(context.unit_name);
  const std::string observations = plural(context.observation_name);
  figure.description = "Unit sizes vary from " + std::to_string(result.n_min.value_or(0)) + " to " +
                       std::to_string(result.n_max.value_or(0)) + ", so the " + units +
                       " are counted by their proportion of affected " + observations +
                       ", x/n: x = 0 alone, then tenths (0 to 0.1, 0.1 to 0.2, ..., 0.9 to 1). Observed numbers (bars) "
                       "against the numbers expected under the fitted beta-binomial (circles, solid line; p = " +
                       format_short(result.p_ml) + ", theta = " + format_short(result.theta_ml) + "; " +
                       gof_words(result.gof_bb) + ") and under the binomial (open squares, dashed line; p = " +
                       format_short(result.p_binomial) + "; " + gof_words(result.gof_binomial) +
                       "); the goodness-of-fit tests pool classes of x, which the frequency table gives.";
  SvgDocument svg(context.width, context.height, "chart frequencies", root_attributes(context),
                  context.standalone, context.shown_width, context.shown_height);
  const double legend_top = open_figure(svg, context, result, "observed and expected units by x/n", figure.description);
  const std::vector<LegendEntry> legend{
      {LegendMark::bar, {palette::sky_blue}, "Observed"},
      {LegendMark::series, bb_style,
       "Beta-binomial (p = " + format_short(result.p_ml) + ", theta = " + format_short(result.theta_ml) + ")"},
      {LegendMark::series, binomial_style, "Binomial (p = " + format_short(result.p_binomial) + ")"}};
  const double frame_top = legend_top + legend_height(context.width - 80.0, legend) + 10.0;
  const Ticks y_ticks = zero_based_ticks(1.04 * top, 5);
  Frame frame = make_frame(context.width, context.height, 64.0, frame_top, 16.0, 56.0, -0.6,
                           static_cast<double>(count) - 0.4, 0.0, y_ticks.values.back());
  draw_legend(svg, frame.left, legend_top + 14.0, frame.right - frame.left, legend);
  // ticks between the classes at the tenths they part, and under the class of x = 0
  Ticks x_ticks;
  x_ticks.values.push_back(0.0);
  x_ticks.labels.push_back("0");
  for (std::size_t k = 1; k < count; ++k) {
    x_ticks.values.push_back(static_cast<double>(k) + 0.5);
    x_ticks.labels.push_back(k == count - 1 ? "1" : format_number(static_cast<double>(k) / 10.0, 2));
  }
  draw_axes(svg, frame, x_ticks, y_ticks,
            "x/n, proportion of affected " + observations + " (the first bar: x = 0)", "Number of " + units);
  std::vector<double> xs;
  std::vector<double> heights;
  std::vector<Point> bb_points;
  std::vector<Point> binomial_points;
  for (std::size_t k = 0; k < count; ++k) {
    xs.push_back(static_cast<double>(k));
    heights.push_back(static_cast<double>(classes.observed[k]));
    bb_points.push_back({static_cast<double>(k), classes.expected_bb[k]});
    binomial_points.push_back({static_cast<double>(k), classes.expected_binomial[k]});
  }
  const double class_width = frame.x(1.0) - frame.x(0.0);
  figure.bars = draw_bars(svg, frame, xs, heights, std::min(0.8 * class_width, 48.0), palette::sky_blue, "bars");
  figure.markers = draw_series(svg, frame, bb_points, bb_style, "markers bb") +
                   draw_series(svg, frame, binomial_points, binomial_style, "markers binomial");
  figure.svg = svg.finish();
  return figure;
}

}  // namespace

Figure frequency_figure(const DataSetResult& result, const FigureContext& context) {
  Figure figure;
  figure.kind = "frequencies";
  figure.reason = unanalysed_reason(result);
  if (figure.reason.empty() && !result.proportion_classes.observed.empty()) {
    return proportion_frequency_figure(result, context, std::move(figure));
  }
  const FrequencyClasses classes = frequency_classes(result.table, frequency_class_limit);
  if (figure.reason.empty() && classes.rows.empty()) figure.reason = "no frequencies to draw";
  if (!figure.reason.empty()) return figure;
  const auto& rows = classes.rows;
  const double width = classes.width;
  // One x is drawn at its value, from x - 0.5 to x + 0.5; a class of several from the first x of its
  // width to the next class's (a histogram's convention: the tick 10 stands where 10-19 begins).
  const auto start = [&](const FrequencyClass& c) { return static_cast<double>(c.first / classes.width * classes.width); };
  const auto centre = [&](const FrequencyClass& c) { return classes.grouped ? start(c) + 0.5 * width : c.first; };
  double top = 0.0;
  bool has_bb = false;
  bool has_binomial = false;
  for (const FrequencyClass& c : rows) {
    top = std::max(top, static_cast<double>(c.observed));
    if (std::isfinite(c.expected_bb)) top = std::max(top, c.expected_bb), has_bb = true;
    if (std::isfinite(c.expected_binomial)) top = std::max(top, c.expected_binomial), has_binomial = true;
  }
  const double x_low = classes.grouped ? start(rows.front()) - 0.1 * width : rows.front().first - 0.6;
  const double x_high = classes.grouped ? start(rows.back()) + 1.1 * width : rows.back().last + 0.6;
  const std::string unit = singular(context.unit_name);
  const std::string per = classes.grouped
                              ? plural(context.unit_name) + " per class of " + std::to_string(classes.width) + " x values"
                              : plural(context.unit_name);
  std::string description = "Observed numbers of " + plural(context.unit_name) + " with x affected " + plural(context.observation_name) +
                            (classes.grouped ? ", in classes of " + std::to_string(classes.width) + " values of x," : "") +
                            " (bars) against the numbers expected";
  if (has_bb) {
    description += " under the fitted beta-binomial (circles, solid line; p = " + format_short(result.p_ml) +
                   ", theta = " + format_short(result.theta_ml) + "; " + gof_words(result.gof_bb) + ")";
  }
  if (has_binomial) {
    description += std::string(has_bb ? " and" : "") + " under the binomial at its own p (open squares, dashed line; p = " +
                   format_short(result.p_binomial) + "; " + gof_words(result.gof_binomial) + ")";
  }
  description += ".";
  if (std::isfinite(result.lr_p_value)) {
    description += " Likelihood ratio test of the binomial against the beta-binomial: " + p_equals(result.lr_p_value) + ".";
  }
  description += " Brackets under the axis join the values of x that each goodness-of-fit test pooled into one class.";
  figure.description = description;

  // a little room above the highest bar or marker, so that none touches the frame's top
  const Ticks y_ticks = zero_based_ticks(1.04 * top, 5);
  SvgDocument svg(context.width, context.height, "chart frequencies", root_attributes(context), context.standalone,
                  context.shown_width, context.shown_height);
  const double legend_top = open_figure(svg, context, result, "observed and expected frequencies", description);

  std::vector<LegendEntry> legend;
  if (!result.table.observed.empty()) legend.push_back({LegendMark::bar, {palette::sky_blue}, "Observed"});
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
  // room on the left for the tick labels and for the pooled rows' labels
  const double margin_left = std::max(64.0, text_width("pooled, bin.", 12.0) + 14.0);
  const double margin_right = 16.0;
  const double frame_top = legend_top + legend_height(context.width - margin_left - margin_right, legend) + 10.0;
  Frame frame = make_frame(context.width, context.height, margin_left, frame_top, margin_right, 88.0, x_low, x_high, 0.0,
                           y_ticks.values.back());
  frame.x_title_offset = 80.0;
  draw_legend(svg, frame.left, legend_top + 14.0, frame.right - frame.left, legend);
  // tick labels about four characters apart at least
  const int x_tick_target = std::max(2, static_cast<int>((frame.right - frame.left) / 45.0));
  Ticks x_ticks = integer_ticks(rows.front().first, rows.back().last, x_tick_target);
  if (classes.grouped) {
    // at the starts of classes
    x_ticks = nice_ticks(start(rows.front()), start(rows.back()) + width, x_tick_target);
    if (x_ticks.step < width) x_ticks = nice_ticks(start(rows.front()), start(rows.back()) + width, 1);
  }
  draw_axes(svg, frame, x_ticks, y_ticks, "x, affected " + plural(context.observation_name) + " in a " + unit,
            "Number of " + per);

  // markers no wider than most of a class, so that crowded classes stay apart
  const double class_width = frame.x(width) - frame.x(0.0);
  SeriesStyle bb = bb_style;
  SeriesStyle binomial = binomial_style;
  bb.marker_radius = binomial.marker_radius = std::clamp(0.36 * class_width, 1.2, 3.2);

  std::vector<double> xs;
  std::vector<double> heights;
  std::vector<Point> bb_points;
  std::vector<Point> binomial_points;
  for (const FrequencyClass& c : rows) {
    xs.push_back(centre(c));
    heights.push_back(static_cast<double>(c.observed));
    if (std::isfinite(c.expected_bb)) bb_points.push_back({centre(c), c.expected_bb});
    if (std::isfinite(c.expected_binomial)) binomial_points.push_back({centre(c), c.expected_binomial});
  }
  figure.bars = draw_bars(svg, frame, xs, heights, std::min(0.8 * class_width, 48.0), palette::sky_blue, "bars");
  if (has_bb) figure.markers += draw_series(svg, frame, bb_points, bb, "markers bb");
  if (has_binomial) figure.markers += draw_series(svg, frame, binomial_points, binomial, "markers binomial");

  // Brackets under the tick labels: one row per test, a bracket over the classes of x pooled into one
  // class of the test.
  struct Row {
    std::int32_t FrequencyClass::*first;
    std::int32_t FrequencyClass::*last;
    const char* label;
    SeriesStyle style;
  };
  const Row bracket_rows[] = {
      {&FrequencyClass::class_bb_first, &FrequencyClass::class_bb_last, "pooled, BB", bb_style},
      {&FrequencyClass::class_binomial_first, &FrequencyClass::class_binomial_last, "pooled, bin.", binomial_style}};
  double row_y = frame.bottom + 34.0;
  for (const Row& row : bracket_rows) {
    // runs of drawn classes that share a test's class, or span several of its classes' values
    std::vector<std::pair<double, double>> runs;
    for (std::size_t at = 0; at < rows.size();) {
      std::size_t end = at;
      const std::int32_t test_class = rows[at].*(row.first);
      while (end + 1 < rows.size() && test_class > 0 && rows[end + 1].*(row.first) == rows[end].*(row.last)) ++end;
      const bool pooled = test_class > 0 && (end > at || (rows[at].first != rows[at].last && rows[at].*(row.first) ==
                                                                                                rows[at].*(row.last)));
      if (pooled) runs.emplace_back(centre(rows[at]) - 0.4 * width, centre(rows[end]) + 0.4 * width);
      at = end + 1;
    }
    if (!runs.empty()) {
      svg.text(frame.left - 6.0, row_y + 3.0, row.label, Anchor::end);
      std::string attributes = "class=\"pooled\" fill=\"none\" stroke=\"";
      attributes += row.style.colour;
      attributes += "\" stroke-width=\"1.5\"";
      svg.open_group(attributes);
      for (const auto& [left_x, right_x] : runs) {
        const double left = frame.x(left_x);
        const double right = frame.x(right_x);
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
  const std::string level_percent = format_short(100.0 * result.ci_level) + " %";
  if (figure.reason.empty()) {
    if (result.status == FitStatus::generated) {
      figure.reason = "generation mode: no observations, so no likelihood";
    } else if (result.status == FitStatus::theta_not_identifiable) {
      figure.reason = "theta is not identifiable: every unit has n = 1";
    } else if (result.status == FitStatus::p_at_boundary) {
      figure.reason = "p is at the boundary of its range, where theta has no profile";
    } else if (result.status == FitStatus::theta_at_infinity) {
      figure.reason = "every unit has x = 0 or x = n: the likelihood rises in theta towards a limit that no finite theta "
                      "reaches, so the profile has no maximum to draw";
      if (!std::isnan(result.theta_ci_low)) {
        figure.reason += "; the " + level_percent + " interval of theta is [" + format_short(result.theta_ci_low) +
                         ", " + format_short(result.theta_ci_high) + "]";
      }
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
  const double cutoff = result.profile.cutoff;
  curve.push_back({result.theta_ml, 0.0});
  const bool low_reached = result.theta_ci_low > 0.0 && std::isfinite(result.theta_ci_low);
  const bool upper_reached = std::isfinite(result.theta_ci_high);
  if (low_reached) curve.push_back({result.theta_ci_low, cutoff});
  if (upper_reached) curve.push_back({result.theta_ci_high, cutoff});
  std::sort(curve.begin(), curve.end(), [](const Point& a, const Point& b) { return a.x < b.x; });

  // A log axis when the interval is skewed, so that its lower end and the left branch do not sit on
  // the axis: the upper end ten times the lower or more, and three times as far from the estimate.
  const bool log_axis = low_reached && upper_reached && result.theta_ml > 0.0 &&
                        result.theta_ci_high >= 10.0 * result.theta_ci_low &&
                        result.theta_ci_high - result.theta_ml >= 3.0 * (result.theta_ml - result.theta_ci_low);
  if (log_axis) {
    std::vector<Point> logged;
    for (const Point& point : curve)
      if (point.x > 0.0) logged.push_back({std::log10(point.x), point.y});
    curve = std::move(logged);
  }
  const auto axis = [log_axis](double theta) { return log_axis ? std::log10(theta) : theta; };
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
  double theta_high = curve.back().x;
  if (!log_axis && theta_low > 0.0 && theta_low < 0.1 * theta_high) theta_low = 0.0;
  Ticks x_ticks;
  if (log_axis) {
    // the axis spans the curve; the ticks within it are drawn
    x_ticks = log_ticks(std::pow(10.0, theta_low), std::pow(10.0, theta_high));
  } else {
    x_ticks = nice_ticks(theta_low, theta_high, std::max(3, static_cast<int>(context.width / 80.0)));
  }

  std::string description = "Deviance of the profile likelihood of theta, 2 (max ln L - max over p of ln L at theta), "
                            "against theta" + std::string(log_axis ? " on a log axis" : "") +
                            "; ML theta = " + format_short(result.theta_ml);
  const bool has_interval = std::isfinite(result.theta_ci_low) && !std::isnan(result.theta_ci_high);
  if (has_interval) {
    description += ", " + level_percent + " profile-likelihood interval [" + format_short(result.theta_ci_low) + ", " +
                   format_short(result.theta_ci_high) + "] (shaded), where the deviance lies below the chi-square "
                   "cut-off " + format_short(cutoff) + " of one degree of freedom (dashed)";
  }
  description += ".";
  if (std::isfinite(result.lr_p_value)) {
    description += " Likelihood ratio test of theta = 0 (the binomial): " + p_equals(result.lr_p_value) + ".";
  }
  figure.description = description;

  SvgDocument svg(context.width, context.height, "chart profile", root_attributes(context), context.standalone,
                  context.shown_width, context.shown_height);
  const double legend_top = open_figure(svg, context, result, "profile of theta", description);

  std::vector<LegendEntry> legend;
  legend.push_back({LegendMark::line, {palette::blue, Marker::none, false, 2.0}, "Deviance of the profile"});
  if (has_interval) {
    legend.push_back({LegendMark::band, {palette::sky_blue},
                      level_percent + " interval" + (upper_reached ? "" : " (upper end not reached)")});
  }
  legend.push_back({LegendMark::line, {palette::black, Marker::none, true, 1.0},
                    "Chi-square cut-off " + format_number(cutoff, 3)});
  legend.push_back({LegendMark::series, {palette::vermillion, Marker::circle, false, 0.0},
                    "ML theta = " + format_short(result.theta_ml)});
  const double margin_left = 64.0;
  const double margin_right = 16.0;
  const double frame_top = legend_top + legend_height(context.width - margin_left - margin_right, legend) + 10.0;
  Frame frame = make_frame(context.width, context.height, margin_left, frame_top, margin_right, 56.0, theta_low,
                           theta_high, 0.0, y_top);
  draw_legend(svg, frame.left, legend_top + 14.0, frame.right - frame.left, legend);

  if (has_interval) {
    const double low_x = low_reached ? axis(result.theta_ci_low) : theta_low;
    const double left = std::clamp(frame.x(low_x), frame.left, frame.right);
    const double right =
        upper_reached ? std::clamp(frame.x(axis(result.theta_ci_high)), frame.left, frame.right) : frame.right;
    std::string attributes = "class=\"interval\" fill=\"";
    attributes += palette::sky_blue;
    attributes += "\" fill-opacity=\"0.5\"";
    svg.rect(left, frame.top, right - left, frame.bottom - frame.top, attributes);
  }
  draw_axes(svg, frame, x_ticks, y_ticks, log_axis ? "theta (log scale)" : "theta",
            "Deviance, 2 (max ln L - profile ln L)");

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

  // The interval's ends: a line down from the cut-off to the axis and the value beside it.
  svg.open_group("class=\"interval-ends\" fill=\"#000000\"");
  const auto end_mark = [&](double theta, Anchor anchor) {
    const double x = frame.x(axis(theta));
    if (x < frame.left - 0.5 || x > frame.right + 0.5) return;
    svg.line(x, frame.y(cutoff), x, frame.bottom, "stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"2 2\"");
    svg.text(anchor == Anchor::end ? x - 4.0 : x + 4.0, frame.bottom - 6.0, format_short(theta), anchor);
  };
  if (has_interval && result.theta_ci_low > 0.0) end_mark(result.theta_ci_low, Anchor::end);
  if (upper_reached) end_mark(result.theta_ci_high, Anchor::start);
  svg.close_group();

  svg.open_group("class=\"markers ml\" fill=\"#D55E00\"");
  svg.circle(frame.x(std::clamp(axis(result.theta_ml), theta_low, theta_high)), frame.y(0.0), 4.0);
  svg.close_group();
  figure.markers = 1;
  figure.svg = svg.finish();
  return figure;
}

Figure size_figure(const DataSet& data, const DataSetResult& result, const FigureContext& context) {
  Figure figure;
  figure.kind = "sizes";
  const bool varying = result.n_min && result.n_max && *result.n_min != *result.n_max;
  if (!varying || data.generation || data.rows.empty()) {
    figure.applies = false;
    return figure;
  }
  figure.reason = unanalysed_reason(result);
  if (figure.reason.empty() && result.status == FitStatus::theta_at_infinity) {
    figure.reason = "every unit has x = 0 or x = n, so theta is infinite and every band is the whole range";
  }
  if (figure.reason.empty() && !(std::isfinite(result.p_ml) && std::isfinite(result.theta_ml))) {
    figure.reason = "no fitted p and theta to draw a band from";
  }
  if (figure.reason.empty() && *result.n_max > frequency_table_largest_size) {
    figure.reason = "unit sizes above " + std::to_string(frequency_table_largest_size) +
                    ": no band of the beta-binomial's quantiles";
  }
  if (!figure.reason.empty()) return figure;

  const double n_low = static_cast<double>(*result.n_min);
  const double n_high = static_cast<double>(*result.n_max);
  // sizes that span a decade or more on a log axis, where 5 and 500 both have room
  const bool log_n = n_low >= 1.0 && n_high >= 10.0 * n_low;
  const auto axis = [log_n](double n) { return log_n ? std::log10(n) : n; };
  const double span = axis(n_high) - axis(n_low);
  const double pad = log_n ? 0.04 * span : std::max(0.5, 0.03 * span);
  Ticks x_ticks = log_n ? log_ticks(n_low, n_high)
                        : integer_ticks(n_low, n_high, std::max(3, static_cast<int>(context.width / 64.0)));
  const Ticks y_ticks = nice_ticks(0.0, 1.0, 5);
  // the ranges the analysis computed at the observed sizes (some of them when there are many)
  struct Range {
    std::int32_t n = 1;
    std::int32_t bb_low = 0;
    std::int32_t bb_high = 0;
    std::int32_t binomial_low = 0;
    std::int32_t binomial_high = 0;
  };
  std::vector<Range> bands;
  const SizeBand& computed = result.band;
  for (std::size_t k = 0; k < computed.n.size() && k < computed.x_low.size() && k < computed.x_high.size(); ++k) {
    if (computed.n[k] < 1) continue;
    const bool binomial = k < computed.binomial_low.size() && k < computed.binomial_high.size();
    bands.push_back({computed.n[k], computed.x_low[k], computed.x_high[k], binomial ? computed.binomial_low[k] : 0,
                     binomial ? computed.binomial_high[k] : computed.n[k]});
  }

  // Units at one place share a marker whose area counts them: the distinct (n, x) with their units.
  const auto key = [](std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; };
  std::vector<std::pair<std::uint64_t, std::int64_t>> places;
  if (data.rows.all_counts_one()) {
    // the places alone, sorted and merged (8 bytes a row where every count is 1)
    std::vector<std::uint64_t> keys;
    keys.reserve(data.rows.size());
    for (const UnitRow& row : data.rows) {
      keys.push_back(key(static_cast<std::uint32_t>(row.n), static_cast<std::uint32_t>(row.x)));
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t first = 0; first < keys.size();) {
      std::size_t end = first;
      while (end < keys.size() && keys[end] == keys[first]) ++end;
      places.emplace_back(keys[first], static_cast<std::int64_t>(end - first));
      first = end;
    }
  } else {
    places.reserve(data.rows.size());
    for (const UnitRow& row : data.rows) {
      places.emplace_back(key(static_cast<std::uint32_t>(row.n), static_cast<std::uint32_t>(row.x)), row.count);
    }
    std::sort(places.begin(), places.end());
  }

  const std::string unit = singular(context.unit_name);
  const std::string units = plural(context.unit_name);
  const std::string observations = plural(context.observation_name);
  figure.description = "Each " + unit + "'s proportion of affected " + observations + ", x/n, against its size n" +
                       (log_n ? " on a log axis" : "") + "; " + units +
                       " at the same place share a marker whose area counts them. The fitted p = " +
                       format_short(result.p_ml) + " (line); at each size observed, the range that holds 95 % of " +
                       units + " of that size under the fitted beta-binomial (theta = " +
                       format_short(result.theta_ml) + "; shaded) and under the binomial (p = " +
                       format_short(result.p_binomial) + "; black ticks), from their 2.5 % to 97.5 % quantiles of x/n.";
  if (std::isfinite(result.homogeneity_p_value)) {
    figure.description += " Homogeneity chi-square test: " + p_equals(result.homogeneity_p_value) + ".";
  }
  SvgDocument svg(context.width, context.height, "chart sizes", root_attributes(context), context.standalone,
                  context.shown_width, context.shown_height);
  const double legend_top = open_figure(svg, context, result, "x/n against n", figure.description);
  const SeriesStyle unit_style{palette::blue, Marker::circle, false, 0.0};
  const SeriesStyle p_style{palette::vermillion, Marker::none, false, 2.0};
  const std::vector<LegendEntry> legend{
      {LegendMark::series, unit_style, capitalised(units) + ", x/n (area: " + units + ")"},
      {LegendMark::line, p_style, "Fitted p = " + format_short(result.p_ml)},
      {LegendMark::band, {palette::orange}, "95 % of " + units + ", beta-binomial"},
      {LegendMark::line, {palette::black, Marker::none, false, 1.5}, "95 %, binomial"}};
  const double frame_top = legend_top + legend_height(context.width - 80.0, legend) + 10.0;
  const Frame frame = make_frame(context.width, context.height, 64.0, frame_top, 16.0, 56.0, axis(n_low) - pad,
                                 axis(n_high) + pad, 0.0, 1.0);
  draw_legend(svg, frame.left, legend_top + 14.0, frame.right - frame.left, legend);

  // The ranges at the observed sizes only, each as wide as its neighbours leave room for.
  const auto half_width = [&](std::size_t k) {
    double room = 4.0;
    if (k > 0) room = std::min(room, 0.4 * (frame.x(axis(bands[k].n)) - frame.x(axis(bands[k - 1].n))));
    if (k + 1 < bands.size()) room = std::min(room, 0.4 * (frame.x(axis(bands[k + 1].n)) - frame.x(axis(bands[k].n))));
    return std::max(room, 0.75);
  };
  std::string band_attributes = "class=\"band\" fill=\"";
  band_attributes += palette::orange;
  band_attributes += "\" fill-opacity=\"0.45\"";
  svg.open_group(band_attributes);
  for (std::size_t k = 0; k < bands.size(); ++k) {
    const Range& band = bands[k];
    const double middle = frame.x(axis(band.n));
    const double top = frame.y(static_cast<double>(band.bb_high) / band.n);
    const double bottom = frame.y(static_cast<double>(band.bb_low) / band.n);
    // a range of one value is a line of the band's width, still seen
    svg.rect(middle - half_width(k), top - 0.75, 2.0 * half_width(k), bottom - top + 1.5);
  }
  svg.close_group();
  draw_axes(svg, frame, x_ticks, y_ticks, "n, " + observations + " in a " + unit + (log_n ? " (log scale)" : ""),
            "x/n, proportion of " + observations + " affected");
  draw_line(svg, frame, {{axis(n_low) - pad, result.p_ml}, {axis(n_high) + pad, result.p_ml}}, p_style, "fitted-p");
  svg.open_group("class=\"binomial-limits\" stroke=\"#000000\" stroke-width=\"1.5\"");
  if (!computed.binomial_low.empty()) {
    for (std::size_t k = 0; k < bands.size(); ++k) {
      const Range& band = bands[k];
      const double middle = frame.x(axis(band.n));
      const double w = half_width(k) + 0.75;
      for (const std::int32_t x : {band.binomial_low, band.binomial_high}) {
        const double y = frame.y(static_cast<double>(x) / band.n);
        svg.line(middle - w, y, middle + w, y);
      }
    }
  }
  svg.close_group();

  // Markers at the distinct (n, x); beyond the limit, merged on a grid in figure units that doubles
  // until few enough cells are left, each cell's marker at the mean place of its units and counting
  // all of them, so that the share of units in any region stays that of the data.
  struct Mark {
    Point at;
    double units = 0.0;
  };
  std::vector<Mark> marks;
  for (std::size_t first = 0; first < places.size();) {
    std::size_t end = first;
    double count = 0.0;
    while (end < places.size() && places[end].first == places[first].first) count += static_cast<double>(places[end++].second);
    const double n = static_cast<double>(places[first].first >> 32);
    const double x = static_cast<double>(places[first].first & 0xFFFFFFFFu);
    marks.push_back({{frame.x(axis(n)), frame.y(x / n)}, count});
    first = end;
  }
  std::vector<std::pair<std::uint64_t, Mark>> cells;
  for (double grid = 1.0; marks.size() > scatter_marker_limit; grid *= 2.0) {
    // figure coordinates lie within the figure, so cells fit 32 bits each
    cells.clear();
    for (const Mark& mark : marks) {
      cells.emplace_back(key(static_cast<std::uint32_t>(std::floor(std::max(mark.at.x, 0.0) / grid)),
                             static_cast<std::uint32_t>(std::floor(std::max(mark.at.y, 0.0) / grid))),
                         mark);
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    marks.clear();
    for (std::size_t first = 0; first < cells.size();) {
      Mark merged;
      std::size_t end = first;
      while (end < cells.size() && cells[end].first == cells[first].first) {
        const Mark& mark = cells[end++].second;
        merged.at.x += mark.units * mark.at.x;
        merged.at.y += mark.units * mark.at.y;
        merged.units += mark.units;
      }
      merged.at.x /= merged.units;
      merged.at.y /= merged.units;
      marks.push_back(merged);
      first = end;
    }
  }
  // area in proportion to the units, the largest marker of radius 8 (2.5 when every marker is one
  // unit), none below 1.5 so that a single unit stays visible
  double most = 1.0;
  for (const Mark& mark : marks) most = std::max(most, mark.units);
  const double largest = most > 1.0 ? 8.0 : 2.5;
  svg.open_group("class=\"markers units\" fill=\"#0072B2\" fill-opacity=\"0.55\"");
  for (const Mark& mark : marks) {
    const double radius = std::max(largest * std::sqrt(mark.units / most), 1.5);
    svg.circle(mark.at.x, mark.at.y, radius, "data-units=\"" + format_number(mark.units, 15) + "\"");
  }
  svg.close_group();
  // a key to the areas when markers count more than one unit
  if (most > 1.0) {
    const double key_units = std::pow(10.0, std::floor(std::log10(most)));
    const std::string label = format_number(key_units, 6) + " " + (key_units == 1.0 ? unit : units);
    const double r = std::max(largest * std::sqrt(key_units / most), 1.5);
    const double text_x = frame.right - 6.0 - text_width(label, 12.0);
    const double cy = frame.top + 6.0 + std::max(r, 6.0);
    svg.open_group("class=\"marker-key\"");
    svg.rect(text_x - 2.0 * r - 10.0, cy - std::max(r, 8.0) - 2.0, frame.right - (text_x - 2.0 * r - 10.0),
             2.0 * std::max(r, 8.0) + 4.0, "fill=\"#FFFFFF\" fill-opacity=\"0.8\"");
    svg.circle(text_x - 4.0 - r, cy, r, "fill=\"#0072B2\" fill-opacity=\"0.55\"");
    svg.text(text_x, cy + 4.0, label, Anchor::start);
    svg.close_group();
  }
  figure.markers = static_cast<int>(marks.size());
  figure.svg = svg.finish();
  return figure;
}

}  // namespace quillmere::fittool
