/*
 * Draws a regression model as two SVG figures and sets them, with its coefficient and term-test
 * tables, into one section of the results page. regression_section takes the models in order: it
 * appends each one's heading, fit line and tables to the section's body, then calls
 * coefficient_figure and fitted_figure and appends their markup. Both figures work out a frame,
 * open an SVG document, draw the axes and then the marks, which they count. Each model must hold a
 * regression, since the pointer is dereferenced directly.
 */
#include "fittool/figures/regression_section.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fittool/figures/chart.h"
#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"
#include "fittool/model/naming.h"

namespace quillmere::fittool {

namespace {

// The coefficient plot's rows and the space below them for the axis and its title.
constexpr double coefficient_row_height = 20.0;
constexpr double coefficient_foot_height = 52.0;
constexpr SeriesStyle estimate_style{palette::blue, Marker::circle, false, 2.0, 4.0};

// Missing and infinite values are named before format_number sees them; infinite interval ends are
// an ordinary result here, for a profile that never reaches its limit.
std::string shown(double value) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return format_number(value, 4);
}

// The text is escaped but tag goes into the markup as it is, so it must be a plain element name
// such as td or th.
void cell(std::string& out, const std::string& text, const char* tag = "td") {
  out += std::string("<") + tag + ">";
  append_escaped(out, text);
  out += std::string("</") + tag + ">";
}

std::string heading_of(const ModelOnPage& model) {
  return std::to_string(model.set_number) + ". " + shown_title(model.title);
}

}  // namespace

// The height follows from the rows: with titles and three coefficients, rows_top is 36, the rows
// take 60 and the foot 52, 148 in all. The context's own height is not used for the drawing's
// size, only its width.
Figure coefficient_figure(const ModelOnPage& model, const FigureContext& context) {
  Figure figure;
  figure.kind = "coefficients";
  const RegressionResult& m = *model.regression;
  if (m.coefficients.empty()) {
    figure.reason = "the model has no coefficients";
    return figure;
  }
  // Both ends start at 0, so the axis takes in the dashed zero line whatever the estimates are:
  // values from 0.5 to 1.2 give a range of 0 to 1.2.
  double low = 0.0;
  double high = 0.0;
  double widest_label = 0.0;
  for (const Coefficient& c : m.coefficients) {
    // Infinite and missing values are left out of the range, as one infinite end would leave no
    // finite axis to draw.
    for (const double v : {c.estimate, c.ci_low, c.ci_high})
      if (std::isfinite(v)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    widest_label = std::max(widest_label, text_width(c.parameter + ": " + c.name, 12.0));
  }
  const Ticks ticks = nice_ticks(low, high, 6);
  const double width = context.width;
  // The label column ends at two fifths of the width at most, so that a long name cannot squeeze
  // out the plot: at a width of 700 it stops at 280, and fit_text cuts the label to the room that
  // leaves.
  const double label_right = std::min(12.0 + widest_label, 0.4 * width);
  const double rows_top = (context.titles ? 28.0 : 8.0) + 8.0;
  const double rows_height = coefficient_row_height * static_cast<double>(m.coefficients.size());
  const double height = rows_top + rows_height + coefficient_foot_height;
  Frame frame = make_frame(width, height, label_right + 12.0, rows_top, 20.0, coefficient_foot_height,
                           ticks.values.front(), ticks.values.back(), 0.0, 1.0);

  SvgDocument svg(width, height, "chart models coefficients", {}, context.standalone, context.shown_width,
                  shown_size(context, height / width));
  std::string description = std::to_string(m.coefficients.size()) +
                            " coefficients on the link scale, each its estimate (dot) with its profile-likelihood "
                            "interval at level " + shown(m.ci_level) +
                            " (an arrowhead where an end is infinite); the dashed line is 0.";
  open_figure_in_look(svg, context, height, isolated(heading_of(model)) + ": coefficients with their profile-likelihood "
                      "intervals, on the link scale", description, heading_of(model));
  draw_axes(svg, frame, ticks, Ticks{}, "Estimate on the link scale", {});
  // Clamping puts an infinite end on the edge of the axis, where its arrowhead goes. A NaN would
  // pass through the clamp, so callers test for it first.
  const auto x_of = [&](double v) { return frame.x(std::clamp(v, ticks.values.front(), ticks.values.back())); };
  svg.line(x_of(0.0), frame.top, x_of(0.0), frame.bottom, "class=\"zero\" stroke=\"#666666\" stroke-dasharray=\"3 3\"");
  svg.open_group("class=\"coefficients\" fill=\"#0072B2\"");
  for (std::size_t k = 0; k < m.coefficients.size(); ++k) {
    const Coefficient& c = m.coefficients[k];
    // The centre of row k: with rows_top 36, the first row lies at 46 and the second at 66.
    const double y = rows_top + coefficient_row_height * (static_cast<double>(k) + 0.5);
    svg.text(label_right, y + 4.0, fit_text(c.parameter + ": " + c.name, label_right - 12.0, 12.0), Anchor::end,
             "fill=\"#000000\"");
    // The line needs both ends, but either may be infinite; it then runs to the edge of the axis.
    if (!std::isnan(c.ci_low) && !std::isnan(c.ci_high))
      svg.line(x_of(c.ci_low), y, x_of(c.ci_high), y, "stroke=\"#0072B2\" stroke-width=\"2\"");
    // an end the profile never reaches: an arrowhead at the edge of the axis
    for (const double end : {c.ci_low, c.ci_high}) {
      if (!std::isinf(end)) continue;
      const double tip = x_of(end);
      // The arrow points outwards: its tip is on the edge and its base 7 units inside, to the
      // right of the tip for minus infinity and to the left for plus infinity.
      const double back = end < 0 ? tip + 7.0 : tip - 7.0;
      svg.polygon({{tip, y}, {back, y - 4.0}, {back, y + 4.0}});
    }
    // A coefficient without a finite estimate keeps its label and row but has no dot, so markers
    // can be below the number of coefficients.
    if (std::isfinite(c.estimate)) {
      svg.circle(x_of(c.estimate), y, estimate_style.marker_radius);
      ++figure.markers;
    }
  }
  svg.close_group();
  figure.svg = svg.finish();
  return figure;
}

// Plots one circle per row on axes fixed at 0 to 1, so the line of equality runs from corner to
// corner and figures of different models compare directly.
Figure fitted_figure(const ModelOnPage& model, const FigureContext& context) {
  Figure figure;
  figure.kind = "fitted";
  const RegressionResult& m = *model.regression;
  if (m.row_cell.empty()) {
    figure.reason = "the model has no rows";
    return figure;
  }
  SvgDocument svg(context.width, context.height, "chart models fitted", {}, context.standalone, context.shown_width,
                  context.shown_height);
  const double top = open_figure_in_look(
      svg, context, context.height, isolated(heading_of(model)) + ": observed proportion x / n of each row against its fitted p",
      std::to_string(m.rows.size()) + " rows of the model, each its observed proportion x / n against the p the model "
      "fits to it; the dashed line is equality.", heading_of(model));
  const Ticks ticks = nice_ticks(0.0, 1.0, 5);
  const Frame frame = make_frame(context.width, context.height, left_margin(ticks), top + 8.0, 20.0, 52.0, 0.0, 1.0, 0.0, 1.0);
  draw_axes(svg, frame, ticks, ticks, "Fitted p", "Observed x / n");
  svg.line(frame.x(0.0), frame.y(0.0), frame.x(1.0), frame.y(1.0),
           "class=\"equality\" stroke=\"#666666\" stroke-dasharray=\"3 3\"");
  // The circles are partly transparent, so that places where many rows coincide look darker.
  svg.open_group("class=\"rows\" fill=\"#0072B2\" fill-opacity=\"0.6\"");
  for (std::size_t i = 0; i < m.rows.size() && i < m.row_cell.size(); ++i) {
    // Fitted values are kept per cell, not per row: row_cell gives the place in cell_p, and rows
    // of the same cell share one fitted p. A row with x = 3 and n = 12 in a cell with p = 0.3 is
    // drawn at (0.3, 0.25).
    const double fitted = m.cell_p[static_cast<std::size_t>(m.row_cell[i])];
    const double observed = static_cast<double>(m.rows[i].x) / static_cast<double>(m.rows[i].n);
    svg.circle(frame.x(std::clamp(fitted, 0.0, 1.0)), frame.y(std::clamp(observed, 0.0, 1.0)), 3.2);
    ++figure.markers;
  }
  svg.close_group();
  figure.svg = svg.finish();
  return figure;
}

// Without models the section comes back with its id and heading but an empty body. The model
// formulas are printed once, from the first model, which relies on every model of the list having
// been fitted with the same ones.
PageSection regression_section(const std::vector<ModelOnPage>& models, bool with_bootstrap, const FigureContext& look) {
  PageSection section{"models", "Models", {}};
  std::string& out = section.body;
  if (models.empty()) return section;
  const RegressionResult& first = *models.front().regression;
  out += "<p>logit(p) = ";
  append_escaped(out, first.p_model);
  out += "; log(theta) = ";
  append_escaped(out, first.theta_model);
  // For example, an estimate of 0.693 for p doubles the odds, as exp(0.693) is about 2.
  out += ". Estimates on the link scale: exp(estimate) is an odds ratio for p, a ratio of thetas for "
         "theta.</p>\n";
  for (const ModelOnPage& model : models) {
    const RegressionResult& m = *model.regression;
    out += "<h3>";
    append_escaped(out, data_set_name(model.file, model.set_number, model.title));
    out += "</h3>\n<p>";
    append_escaped(out, std::string(status_word(m.status)) + (m.message.empty() ? "" : ": " + m.message) +
                            "; ln L = " + shown(m.log_likelihood) + ", AIC = " + shown(m.aic) +
                            "; against the intercept-only fit LR = " + shown(m.lr_model_statistic) + " on " +
                            (m.lr_model_df ? std::to_string(*m.lr_model_df) : std::string("NA")) + " df, p = " +
                            shown(m.lr_model_p_value));
    out += "</p>\n<div class=\"scroll\" tabindex=\"0\"><table class=\"coefficients\"><thead><tr>";
    for (const char* h : {"parameter", "coefficient", "estimate", "SE", "z", "p-value", "interval low", "interval high",
                          "exp(estimate)"})
      cell(out, h, "th");
    out += "</tr></thead><tbody>\n";
    for (const Coefficient& c : m.coefficients) {
      out += "<tr>";
      // These nine texts follow the order of the nine headings above; a change to one list needs
      // the same change to the other. A missing estimate gives NA in the last column too, as exp
      // keeps NaN.
      for (const std::string& text : {c.parameter, c.name, shown(c.estimate), shown(c.se), shown(c.z), shown(c.p_value),
                                      shown(c.ci_low), shown(c.ci_high), shown(std::exp(c.estimate))})
        cell(out, text);
      out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    if (!m.term_tests.empty()) {
      out += "<table class=\"term-tests\"><thead><tr>";
      for (const char* h : {"parameter", "term", "df", "LR statistic", "p-value"}) cell(out, h, "th");
      // The same flag adds the cell to each row below, which keeps the columns in step with the
      // headings.
      if (with_bootstrap) cell(out, "bootstrap p-value", "th");
      out += "</tr></thead><tbody>\n";
      for (const TermTest& t : m.term_tests) {
        out += "<tr>";
        for (const std::string& text : {t.parameter, t.term, std::to_string(t.df), shown(t.lr_statistic), shown(t.p_value)})
          cell(out, text);
        if (with_bootstrap) cell(out, shown(t.p_value_bootstrap));
        out += "</tr>\n";
      }
      out += "</tbody></table>\n";
    }
    // on the page the heading above names the data set, so the figures carry none of their own
    FigureContext context = look;
    context.standalone = false;
    context.titles = false;
    out += "<figure>";
    // The caption says "First" and "Then", so the order of the two figures in this list matters.
    for (const Figure& figure : {coefficient_figure(model, context), fitted_figure(model, context)})
      out += figure.svg;
    out += "<figcaption>First: each coefficient (dot) and its profile-likelihood interval at level " +
           shown(m.ci_level) + " (an arrowhead where an end is infinite). Then: each row's observed proportion "
           "against its fitted p.</figcaption></figure>\n";
  }
  return section;
}

}  // namespace quillmere::fittool
