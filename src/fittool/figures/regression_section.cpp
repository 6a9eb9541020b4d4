#include "fittool/figures/regression_section.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"
#include "fittool/model/naming.h"

namespace quillmere::fittool {

namespace {

constexpr double plot_width = 480.0;
constexpr double row_height = 18.0;
constexpr double label_width = 200.0;
constexpr double margin = 12.0;

std::string shown(double value) {
  if (std::isnan(value)) return "NA";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  return format_number(value, 4);
}

std::string coordinate(double value) { return format_number(value, 6); }

void cell(std::string& out, const std::string& text, const char* tag = "td") {
  out += std::string("<") + tag + ">";
  append_escaped(out, text);
  out += std::string("</") + tag + ">";
}

// Each coefficient as a dot at its estimate with a line over its interval (an arrow where an end is
// infinite), on a shared axis per side with a line at 0.
void coefficient_plot(std::string& out, const RegressionResult& m) {
  const std::size_t rows = m.coefficients.size();
  double low = 0.0;
  double high = 0.0;
  for (const Coefficient& c : m.coefficients) {
    for (const double v : {c.estimate, c.ci_low, c.ci_high})
      if (std::isfinite(v)) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
  }
  if (high - low <= 0.0) high = low + 1.0;
  const double span = high - low;
  low -= 0.05 * span;
  high += 0.05 * span;
  const double axis = plot_width - label_width - 2 * margin;
  const auto x_of = [&](double v) { return label_width + margin + axis * (std::clamp(v, low, high) - low) / (high - low); };
  const double height = (static_cast<double>(rows) + 2.0) * row_height;
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"" + coordinate(plot_width) + "\" height=\"" +
         coordinate(height) + "\" viewBox=\"0 0 " + coordinate(plot_width) + " " + coordinate(height) +
         "\"><title>Coefficients with their profile-likelihood intervals, on the link scale</title>"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>";
  out += "<line x1=\"" + coordinate(x_of(0.0)) + "\" y1=\"0\" x2=\"" + coordinate(x_of(0.0)) + "\" y2=\"" +
         coordinate(height - row_height) + "\" stroke=\"#999\" stroke-dasharray=\"3 3\"/>";
  for (std::size_t k = 0; k < rows; ++k) {
    const Coefficient& c = m.coefficients[k];
    const double y = (static_cast<double>(k) + 1.0) * row_height;
    out += "<text x=\"" + coordinate(label_width) + "\" y=\"" + coordinate(y + 4.0) +
           "\" text-anchor=\"end\" font-size=\"11\" font-family=\"sans-serif\">";
    append_escaped(out, c.parameter + ": " + c.name);
    out += "</text>";
    if (std::isfinite(c.ci_low) || std::isfinite(c.ci_high) || std::isinf(c.ci_low) || std::isinf(c.ci_high)) {
      if (!std::isnan(c.ci_low) && !std::isnan(c.ci_high))
        out += "<line x1=\"" + coordinate(x_of(c.ci_low)) + "\" y1=\"" + coordinate(y) + "\" x2=\"" +
               coordinate(x_of(c.ci_high)) + "\" y2=\"" + coordinate(y) + "\" stroke=\"#1f4e79\" stroke-width=\"2\"/>";
    }
    // an end the profile never reaches: an arrowhead at the edge of the axis
    for (const double end : {c.ci_low, c.ci_high}) {
      if (!std::isinf(end)) continue;
      const double tip = x_of(end);
      const double back = end < 0 ? tip + 7.0 : tip - 7.0;
      out += "<polygon points=\"" + coordinate(tip) + "," + coordinate(y) + " " + coordinate(back) + "," +
             coordinate(y - 4.0) + " " + coordinate(back) + "," + coordinate(y + 4.0) + "\" fill=\"#1f4e79\"/>";
    }
    if (std::isfinite(c.estimate))
      out += "<circle cx=\"" + coordinate(x_of(c.estimate)) + "\" cy=\"" + coordinate(y) +
             "\" r=\"4\" fill=\"#1f4e79\"/>";
  }
  const double axis_y = height - row_height;
  for (const double v : {low, 0.0, high}) {
    out += "<text x=\"" + coordinate(x_of(v)) + "\" y=\"" + coordinate(axis_y + 12.0) +
           "\" text-anchor=\"middle\" font-size=\"10\" font-family=\"sans-serif\">" + shown(v) + "</text>";
  }
  out += "</svg>\n";
}

// Each row's observed proportion x / n against its fitted p, with the line of equality.
void fitted_plot(std::string& out, const RegressionResult& m) {
  constexpr double size = 260.0;
  constexpr double inner = size - 2 * 24.0;
  const auto at = [&](double v) { return 24.0 + inner * std::clamp(v, 0.0, 1.0); };
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"260\" height=\"260\" viewBox=\"0 0 260 260\">"
         "<title>Observed proportion x / n of each row against its fitted p</title>"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>"
         "<rect x=\"24\" y=\"24\" width=\"" + coordinate(inner) + "\" height=\"" + coordinate(inner) +
         "\" fill=\"none\" stroke=\"#999\"/>"
         "<line x1=\"24\" y1=\"236\" x2=\"236\" y2=\"24\" stroke=\"#999\" stroke-dasharray=\"3 3\"/>";
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    const double fitted = m.cell_p[static_cast<std::size_t>(m.row_cell[i])];
    const double observed = static_cast<double>(m.rows[i].x) / m.rows[i].n;
    out += "<circle cx=\"" + coordinate(at(fitted)) + "\" cy=\"" + coordinate(size - at(observed)) +
           "\" r=\"2.5\" fill=\"#1f4e79\" fill-opacity=\"0.6\"/>";
  }
  out += "<g font-size=\"10\" font-family=\"sans-serif\"><text x=\"24\" y=\"248\" text-anchor=\"middle\">0</text>"
         "<text x=\"236\" y=\"248\" text-anchor=\"middle\">1</text><text x=\"18\" y=\"239\" text-anchor=\"end\">0"
         "</text><text x=\"18\" y=\"27\" text-anchor=\"end\">1</text></g>";
  out += "<text x=\"130\" y=\"252\" text-anchor=\"middle\" font-size=\"10\" font-family=\"sans-serif\">fitted p"
         "</text><text x=\"10\" y=\"130\" text-anchor=\"middle\" font-size=\"10\" font-family=\"sans-serif\" "
         "transform=\"rotate(-90 10 130)\">observed x / n</text></svg>\n";
}

}  // namespace

PageSection regression_section(const std::vector<ModelOnPage>& models, bool with_bootstrap) {
  PageSection section{"models", "Models", {}};
  std::string& out = section.body;
  if (models.empty()) return section;
  const RegressionResult& first = *models.front().regression;
  out += "<p>logit(p) = ";
  append_escaped(out, first.p_model);
  out += "; log(theta) = ";
  append_escaped(out, first.theta_model);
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
      for (const std::string& text : {c.parameter, c.name, shown(c.estimate), shown(c.se), shown(c.z), shown(c.p_value),
                                      shown(c.ci_low), shown(c.ci_high), shown(std::exp(c.estimate))})
        cell(out, text);
      out += "</tr>\n";
    }
    out += "</tbody></table></div>\n";
    if (!m.term_tests.empty()) {
      out += "<table class=\"term-tests\"><thead><tr>";
      for (const char* h : {"parameter", "term", "df", "LR statistic", "p-value"}) cell(out, h, "th");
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
    out += "<figure>";
    coefficient_plot(out, m);
    if (!m.row_cell.empty()) fitted_plot(out, m);
    out += "<figcaption>Left: each coefficient (dot) and its profile-likelihood interval at level " +
           shown(m.ci_level) + " (an arrowhead where an end is infinite). Right: each row's observed proportion "
           "against its fitted p.</figcaption></figure>\n";
  }
  return section;
}

}  // namespace quillmere::fittool
