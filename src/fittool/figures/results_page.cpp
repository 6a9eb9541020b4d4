#include "fittool/figures/results_page.h"

#include <cmath>
#include <string_view>

#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

namespace {

constexpr int digits = 4;

constexpr std::string_view style_sheet = R"(<style>
body{font-family:sans-serif;margin:1.5em auto;max-width:1100px;padding:0 1em;color:#111;background:#fff}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-top:1px solid #ccc;padding-top:.8em}
table{border-collapse:collapse;font-size:.9em}
th,td{padding:.2em .5em;text-align:right;border-bottom:1px solid #e4e4e4;white-space:nowrap}
th:first-child,td.title,th.title{text-align:left}
#summary th{cursor:pointer;background:#f2f2f2;position:sticky;top:0}
#summary td.title{max-width:20em;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.wide{overflow-x:auto;max-height:80vh;overflow-y:auto}
.tables{display:flex;flex-wrap:wrap;gap:2em;align-items:flex-start}
caption{text-align:left;font-weight:bold;padding:.3em 0}
figure{margin:1em 0}figcaption{font-size:.85em;color:#333;max-width:640px}
svg.chart{max-width:100%;height:auto;display:block}
.status{font-family:monospace}.status-rejected,.status-not_converged{color:#a00}
.no-figure{color:#555;font-style:italic}
.forest-scroll{max-height:75vh;overflow-y:auto;border:1px solid #e4e4e4;max-width:660px}
.forest-tools{margin:.5em 0;display:flex;flex-wrap:wrap;gap:.4em;align-items:center;font-size:.9em}
.forest-tools button{font:inherit;padding:.1em .5em}
.forest-tools button[aria-pressed=true]{font-weight:bold}
</style>
)";

// Sorts the summary table by a column when its heading is clicked; the page shows everything without it.
constexpr std::string_view sorting_script = R"(<script>
(function(){var t=document.getElementById('summary');if(!t)return;var b=t.tBodies[0];
Array.prototype.forEach.call(t.tHead.rows[0].cells,function(h,i){var up=true;h.addEventListener('click',function(){
var r=Array.prototype.slice.call(b.rows);function k(x){var c=x.cells[i],v=c.getAttribute('data-v');
return v===null?c.textContent:(v===''?NaN:parseFloat(v));}
r.sort(function(x,y){var a=k(x),c=k(y);if(typeof a==='number'){if(isNaN(a))return 1;if(isNaN(c))return -1;return up?a-c:c-a;}
return up?a.localeCompare(c):c.localeCompare(a);});up=!up;r.forEach(function(x){b.appendChild(x);});});});})();
)";

// Sorts and filters the rows of each forest plot: rows are groups translated to their place, so the
// script gives them new places, hides those that do not match and shortens the figure to fit.
constexpr std::string_view forest_script = R"((function(){Array.prototype.forEach.call(document.querySelectorAll('.forest-tools'),function(tools){
var svg=document.getElementById(tools.getAttribute('data-for'));if(!svg)return;tools.hidden=false;
var top=parseFloat(svg.getAttribute('data-rows-top')),h=parseFloat(svg.getAttribute('data-row-height')),
foot=parseFloat(svg.getAttribute('data-foot-height')),g=svg.querySelector('.forest-rows'),
rows=Array.prototype.slice.call(g.querySelectorAll('.row')),key='order',up=true,query='',
count=tools.querySelector('.forest-count');
function v(r,k){var a=r.getAttribute('data-'+k);if(k==='title')return a.toLowerCase();return a===''?NaN:parseFloat(a);}
function lay(){var shown=rows.filter(function(r){return query===''||r.getAttribute('data-title').toLowerCase().indexOf(query)>=0;});
shown.sort(function(x,y){var a=v(x,key),b=v(y,key);if(typeof a==='string')return up?a.localeCompare(b):b.localeCompare(a);
if(isNaN(a))return isNaN(b)?0:1;if(isNaN(b))return -1;return up?a-b:b-a;});
rows.forEach(function(r){r.setAttribute('display','none');});
shown.forEach(function(r,i){r.removeAttribute('display');r.setAttribute('transform','translate(0 '+(top+h*(i+0.5))+')');g.appendChild(r);});
var bottom=top+h*shown.length,height=bottom+foot;svg.querySelector('.forest-foot').setAttribute('transform','translate(0 '+bottom+')');
Array.prototype.forEach.call(svg.querySelectorAll('.forest-grid line'),function(l){l.setAttribute('y2',bottom);});
svg.setAttribute('height',height);var b=svg.viewBox.baseVal;svg.setAttribute('viewBox','0 0 '+b.width+' '+height);
if(count)count.textContent=shown.length+' of '+rows.length+' shown';}
Array.prototype.forEach.call(tools.querySelectorAll('button'),function(button){button.addEventListener('click',function(){
var k=button.getAttribute('data-key');up=k===key?!up:true;key=k;
Array.prototype.forEach.call(tools.querySelectorAll('button'),function(o){o.setAttribute('aria-pressed',o===button?'true':'false');});lay();});});
tools.querySelector('input').addEventListener('input',function(e){query=e.target.value.toLowerCase();lay();});});})();
)";

void append(std::string& out, std::string_view text) { out += text; }

std::string number(double value) { return format_number(value, digits); }

std::string count(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "NA"; }

// A cell with a sort key: the full value, or empty for NA.
void numeric_cell(std::string& out, double value, const std::string& shown) {
  out += "<td data-v=\"";
  if (!std::isnan(value)) out += format_number(value, 17);
  out += "\">";
  append_escaped(out, shown);
  out += "</td>";
}

std::string interval(double low, double high) {
  if (std::isnan(low) && std::isnan(high)) return "NA";
  std::string text = "[";
  text += number(low);
  text += ", ";
  text += number(high);
  text += ']';
  return text;
}

std::string level_label(const DataSetResult& result) {
  return std::isfinite(result.ci_level) ? format_number(100.0 * result.ci_level, 3) + " % interval" : "interval";
}

void status_span(std::string& out, FitStatus status) {
  out += "<span class=\"status status-";
  out += status_word(status);
  out += "\">";
  out += status_word(status);
  out += "</span>";
}

void row(std::string& out, std::string_view head, const std::vector<std::string>& cells) {
  out += "<tr><th>";
  append_escaped(out, head);
  out += "</th>";
  for (const std::string& cell : cells) {
    out += "<td>";
    append_escaped(out, cell);
    out += "</td>";
  }
  out += "</tr>\n";
}

// A test's row; a statistic or p-value that the test does not have is not_available and left blank when
// has_* says so.
void test_row(std::string& out, std::string_view name, double statistic, const std::optional<std::int64_t>& df,
              double p_value, std::string_view note = {}, bool has_statistic = true, bool has_p_value = true) {
  row(out, name, {has_statistic ? number(statistic) : "", df ? std::to_string(*df) : "",
                  has_p_value ? number(p_value) : "", std::string(note)});
}

const char* caption(std::string_view kind) {
  if (kind == "frequencies") {
    return "Observed numbers of units with x affected (bars) against the numbers expected under the fitted "
           "beta-binomial (circles, solid line) and the binomial at its own p (open squares, dashed line). "
           "Brackets under the axis join the values of x that each goodness-of-fit test pooled into one class.";
  }
  if (kind == "profile") {
    return "Deviance of the profile likelihood of theta, 2 (max ln L - max over p of ln L at theta), with the "
           "interval shaded where it lies below the chi-square cut-off of one degree of freedom (dashed).";
  }
  return "Each unit's proportion affected x/n against its size n (units at the same place share a marker), the "
         "fitted p, and the band that holds 95 % of units of each size under the fitted beta-binomial "
         "(its 2.5 % and 97.5 % quantiles of x/n).";
}

const char* overview_name(std::string_view kind) {
  if (kind == "power-law") return "Binary power law";
  if (kind == "forest-theta") return "Forest plot of theta";
  if (kind == "forest-p") return "Forest plot of p";
  return "Sample sizes";
}

const char* overview_caption(std::string_view kind) {
  if (kind == "power-law") {
    return "The binary power law: each data set's observed variance of the proportion affected, V_obs, against "
           "the binomial variance V_bin = p(1 - p)/n, on natural logarithms (a marker leads to its data set), "
           "the least-squares line with the band of its mean, and the line of no aggregation, A = 1 and b = 1 "
           "(dashed).";
  }
  if (kind == "forest-theta" || kind == "forest-p") {
    return "The ML estimate of every data set with its profile-likelihood interval: a filled circle where the "
           "likelihood-ratio test rejects the binomial at 5 %, an open square where it does not; an arrow marks "
           "an end beyond the axis. A title leads to its data set; the buttons sort the rows and the box finds "
           "titles.";
  }
  return "Sampling units needed for a coefficient of variation cv of the estimated p, against p: from the "
         "fitted power law (solid, filled circles at the grid's p) and from the beta-binomial with the pooled "
         "theta (dashed, open squares).";
}

const char* figure_name(std::string_view kind) {
  if (kind == "frequencies") return "Frequencies";
  if (kind == "profile") return "Profile of theta";
  return "x/n against n";
}

}  // namespace

void append_page_head(std::string& out, const std::vector<std::string>& files, long long data_sets) {
  append(out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>quillmere-fit results</title>\n");
  append(out, style_sheet);
  append(out, "</head>\n<body>\n<h1>quillmere-fit results</h1>\n<p class=\"run\">");
  out += std::to_string(data_sets);
  out += data_sets == 1 ? " data set from " : " data sets from ";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ", ";
    out += "<code>";
    append_escaped(out, files[i]);
    out += "</code>";
  }
  if (files.empty()) out += "no files";
  append(out, ". Click a column heading to sort; a title leads to its data set.</p>\n"
              "<div class=\"wide\">\n<table id=\"summary\">\n<thead><tr><th>Set</th><th class=\"title\">Title</th><th>N</th><th>p</th>"
              "<th>theta [interval]</th><th>LR p-value</th><th>GOF p, BB</th><th>GOF p, binomial</th>"
              "<th>Status</th></tr></thead>\n<tbody>\n");
}

void append_summary_row(std::string& out, long long ordinal, const DataSetResult& result) {
  const std::string anchor = "#set-" + std::to_string(ordinal);
  out += "<tr><td data-v=\"";
  out += std::to_string(ordinal);
  out += "\">";
  out += std::to_string(result.set_number);
  out += "</td><td class=\"title\"><a href=\"";
  out += anchor;
  out += "\">";
  append_escaped(out, result.title.empty() ? std::string("(untitled)") : result.title);
  out += "</a></td>";
  numeric_cell(out, static_cast<double>(result.units), std::to_string(result.units));
  numeric_cell(out, result.p_ml, number(result.p_ml));
  numeric_cell(out, result.theta_ml,
               std::isnan(result.theta_ci_low) && std::isnan(result.theta_ci_high)
                   ? number(result.theta_ml)
                   : number(result.theta_ml) + " " + interval(result.theta_ci_low, result.theta_ci_high));
  numeric_cell(out, result.lr_p_value, number(result.lr_p_value));
  numeric_cell(out, result.gof_bb.p_value, number(result.gof_bb.p_value));
  numeric_cell(out, result.gof_binomial.p_value, number(result.gof_binomial.p_value));
  out += "<td>";
  status_span(out, result.status);
  out += "</td></tr>\n";
}

void append_summary_end(std::string& out) { out += "</tbody>\n</table>\n</div>\n"; }

void append_overview(std::string& out, const PowerLawFit& law, const SampleSizes& sizes,
                     const std::vector<Figure>& figures) {
  out += "<section id=\"overview\" aria-labelledby=\"overview-heading\">\n<h2 id=\"overview-heading\">Across the "
         "data sets</h2>\n<p class=\"power-law\">Binary power law, ln V_obs = ln A + b ln V_bin, by least squares over ";
  out += std::to_string(law.data_sets);
  out += " data sets (";
  out += std::to_string(law.excluded);
  out += " left out: p of 0 or 1, V_obs of 0, or not analysed). ";
  if (law.message.empty()) {
    out += "ln A = " + number(law.ln_a) + " (SE " + number(law.se_ln_a) + "), b = " + number(law.b) + " (SE " +
           number(law.se_b) + "), R&sup2; = " + number(law.r_squared) + " on " + count(law.residual_df) +
           " df; b = 1: p = " + number(law.p_value_b_equals_1) + ", ln A = 0: p = " + number(law.p_value_ln_a_equals_0) +
           ". b above 1 means aggregation that grows with incidence; A above 1 with b = 1, aggregation of the same "
           "degree at every incidence.";
  } else {
    out += "Not fitted: ";
    append_escaped(out, law.message);
    out += '.';
  }
  if (!std::isnan(sizes.theta_pooled)) {
    out += " Pooled theta for the sample sizes (ML, one theta common to " + std::to_string(sizes.theta_data_sets) +
           " data sets, each with its own p): " + number(sizes.theta_pooled) + ".";
  }
  out += "</p>\n";
  if (!law.left_out.empty()) {
    out += "<details class=\"left-out\"><summary>Data sets left out of the power law (";
    out += std::to_string(law.left_out.size());
    out += ")</summary>\n<ul>\n";
    for (const std::string& why : law.left_out) {
      out += "<li>";
      append_escaped(out, why);
      out += "</li>\n";
    }
    out += "</ul>\n</details>\n";
  }
  for (const Figure& figure : figures) {
    const std::string_view kind = figure.kind;
    if (figure.svg.empty()) {
      out += "<p class=\"no-figure\">";
      out += overview_name(kind);
      out += ": not drawn, ";
      append_escaped(out, figure.reason);
      out += ".</p>\n";
      continue;
    }
    const bool forest = kind.starts_with("forest-");
    out += "<figure>\n";
    if (forest) {
      out += "<div class=\"forest-tools\" hidden data-for=\"";
      out += kind;
      out += "\"><span>Sort by</span>";
      for (const auto& [key, label] : {std::pair{"order", "input order"}, std::pair{"title", "title"},
                                       std::pair{"est", "estimate"}, std::pair{"low", "lower end"},
                                       std::pair{"high", "upper end"}, std::pair{"lr", "LR p-value"}}) {
        out += "<button type=\"button\" data-key=\"";
        out += key;
        out += "\" aria-pressed=\"";
        out += std::string_view(key) == "order" ? "true" : "false";
        out += "\">";
        out += label;
        out += "</button>";
      }
      out += "<label>Find <input type=\"search\" placeholder=\"title\"></label><span class=\"forest-count\" "
             "aria-live=\"polite\"></span></div>\n<div class=\"forest-scroll\">\n";
    }
    out += figure.svg;
    if (forest) out += "</div>\n";
    out += "<figcaption>";
    out += overview_caption(kind);
    out += "</figcaption>\n</figure>\n";
  }
  out += "</section>\n";
}

void append_section(std::string& out, long long ordinal, const DataSetResult& result,
                    const std::vector<Figure>& figures) {
  out += "<section class=\"data-set\" id=\"set-";
  out += std::to_string(ordinal);
  out += "\">\n<h2>";
  out += std::to_string(result.set_number);
  out += ". ";
  append_escaped(out, result.title.empty() ? std::string("(untitled)") : result.title);
  out += "</h2>\n<p class=\"meta\"><code>";
  append_escaped(out, result.file);
  out += "</code>, data set ";
  out += std::to_string(result.set_number);
  out += ", layout ";
  append_escaped(out, result.layout);
  out += "; ";
  out += std::to_string(result.units);
  out += " units, ";
  out += std::to_string(result.observations);
  out += " observations, ";
  out += std::to_string(result.affected);
  out += " affected; n ";
  if (result.n_min && result.n_max && *result.n_min == *result.n_max) {
    out += "= " + std::to_string(*result.n_min);
  } else {
    out += "from " + count(result.n_min) + " to " + count(result.n_max) + ", mean " + number(result.n_mean);
  }
  out += ". Status ";
  status_span(out, result.status);
  if (result.iterations) out += " after " + std::to_string(*result.iterations) + " iterations";
  out += '.';
  if (!result.message.empty()) {
    out += ' ';
    append_escaped(out, result.message);
  }
  out += "</p>\n";

  if (result.status != FitStatus::rejected) {
    out += "<div class=\"tables\">\n<table class=\"estimates\"><caption>Estimates</caption>\n<tr><th></th>"
           "<th>maximum likelihood</th><th>SE</th><th>";
    out += level_label(result);
    out += "</th><th>moments</th></tr>\n";
    row(out, "p", {number(result.p_ml), number(result.se_p), interval(result.p_ci_low, result.p_ci_high),
                   number(result.p_moment)});
    row(out, "theta", {number(result.theta_ml), number(result.se_theta),
                       interval(result.theta_ci_low, result.theta_ci_high), number(result.theta_moment)});
    row(out, "rho = theta/(1+theta)", {number(result.rho_ml), "", "", ""});
    row(out, "cov(p, theta)", {number(result.cov_p_theta), "", "", ""});
    row(out, "ln L, AIC: beta-binomial", {number(result.loglik_bb), number(result.aic_bb), "", ""});
    row(out, "ln L, AIC: binomial", {number(result.loglik_binomial), number(result.aic_binomial),
                                     "p = " + number(result.p_binomial), ""});
    out += "</table>\n<table class=\"tests\"><caption>Tests</caption>\n"
           "<tr><th>test</th><th>statistic</th><th>df</th><th>p-value</th><th></th></tr>\n";
    test_row(out, "Likelihood ratio, binomial against BB", result.lr_statistic, std::nullopt, result.lr_p_value,
             "boundary: half of chi-square(1)");
    test_row(out, "Homogeneity chi-square", result.homogeneity_chisq, result.homogeneity_df,
             result.homogeneity_p_value);
    test_row(out, "Index of dispersion D", result.dispersion_index, std::nullopt, not_available, {}, true, false);
    test_row(out, "C(alpha) z", result.calpha_z, std::nullopt, result.calpha_p_value);
    test_row(out, "Goodness of fit, beta-binomial", result.gof_bb.statistic, result.gof_bb.df, result.gof_bb.p_value,
             result.gof_bb.pooled_classes ? std::to_string(*result.gof_bb.pooled_classes) + " classes pooled" : "");
    test_row(out, "Goodness of fit, binomial", result.gof_binomial.statistic, result.gof_binomial.df,
             result.gof_binomial.p_value,
             result.gof_binomial.pooled_classes ? std::to_string(*result.gof_binomial.pooled_classes) + " classes pooled"
                                                : "");
    if (result.bootstrap_replicates) {
      const std::string note = std::to_string(*result.bootstrap_replicates) + " bootstrap replicates";
      test_row(out, "Bootstrap: likelihood ratio", not_available, std::nullopt, result.lr_p_value_bootstrap, note, false);
      test_row(out, "Bootstrap: goodness of fit, BB", not_available, std::nullopt, result.gof_bb_p_value_bootstrap,
               note, false);
      test_row(out, "Bootstrap: goodness of fit, binomial", not_available, std::nullopt,
               result.gof_binomial_p_value_bootstrap, note, false);
    }
    out += "</table>\n</div>\n";
  }

  for (const Figure& figure : figures) {
    if (!figure.applies) continue;
    if (figure.svg.empty()) {
      out += "<p class=\"no-figure\">";
      out += figure_name(figure.kind);
      out += ": not drawn, ";
      append_escaped(out, figure.reason);
      out += ".</p>\n";
      continue;
    }
    out += "<figure>\n";
    out += figure.svg;
    out += "<figcaption>";
    out += caption(figure.kind);
    out += "</figcaption>\n</figure>\n";
  }
  out += "<p><a href=\"#summary\">Back to the summary</a></p>\n</section>\n";
}

void append_page_tail(std::string& out) {
  // the page's one script
  append(out, sorting_script);
  append(out, forest_script);
  out += "</script>\n";
  out += "</body>\n</html>\n";
}

}  // namespace quillmere::fittool
