/*
 * Writes the results page, one HTML document, by appending to a string in the order of the page.
 * The calls must come as append_page_head, append_summary_row for each data set,
 * append_summary_end, append_section for each data set and append_page_tail, because each leaves
 * elements open that a later one closes. overview_section and comparison_section build whole
 * sections beforehand, to be passed to the head or the tail. A data set's ordinal gives the id
 * that links its summary row to its section, and the scripts find their tables and plots by the
 * ids, classes and data attributes written here and in the figures.
 */
#include "fittool/figures/results_page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string_view>

#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {

namespace {

// The digits of the numbers people read; the keys for sorting carry more.
constexpr int digits = 4;

// Narrow screens: tables scroll inside their own box, never the page. Print: no scroll boxes or
// sticky headings, every row of the summary, headings repeated on each page, no figure or row split.
constexpr std::string_view style_sheet = R"(<style>
*{box-sizing:border-box}
body{font-family:sans-serif;margin:0 auto;max-width:1100px;padding:0 1em 2em;color:#111;background:#fff;line-height:1.35}
h1{font-size:1.5em;margin:.8em 0 .3em}h2{font-size:1.2em;margin-top:2em;border-top:1px solid #ccc;padding-top:.8em}
code,p,li{overflow-wrap:anywhere}.skip{position:absolute;left:-999em}.skip:focus{position:static}
dl.run{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:.15em 1em;margin:.5em 0;font-size:.92em}
dl.run dt{font-weight:bold}dl.run dd{margin:0;overflow-wrap:anywhere}dl.run ol{margin:0;padding-left:1.4em}
nav ul{list-style:none;padding:0;margin:.5em 0;display:flex;flex-wrap:wrap;gap:.2em 1.2em}
table{border-collapse:collapse;font-size:.9em}
th,td{padding:.2em .5em;text-align:right;border-bottom:1px solid #e4e4e4;white-space:nowrap;vertical-align:top}
th{font-weight:bold}thead th,th[scope=col]{background:#f2f2f2}
th:first-child,th[scope=row],td.title,th.title{text-align:left}
caption{text-align:left;font-weight:bold;padding:.3em 0}
.scroll{overflow-x:auto;max-width:100%}
#summary-box{max-height:80vh;overflow-y:auto}
#summary thead th{position:sticky;top:0}
#summary th .sort{cursor:pointer}
#summary th .sort:focus-visible,.scroll:focus-visible{outline:2px solid #0072B2;outline-offset:2px}
#summary td.title{max-width:20em;overflow:hidden;text-overflow:ellipsis}
.tables{display:flex;flex-wrap:wrap;gap:1em 2em;align-items:flex-start}.tables>*{min-width:0;max-width:100%}
.frequencies-box{max-height:24em;overflow-y:auto;margin-top:1em}
figure{margin:1.2em 0;max-width:100%}figcaption{font-size:.9em;color:#333;max-width:46em}
svg.chart{max-width:100%;height:auto;display:block}
.status{font-family:monospace}.status-rejected,.status-not_converged{color:#a00}
.no-figure{color:#555;font-style:italic}
.forest-scroll{max-height:75vh;overflow-y:auto;border:1px solid #e4e4e4;max-width:660px}
.forest-tools{margin:.5em 0;display:flex;flex-wrap:wrap;gap:.4em;align-items:center;font-size:.9em}
.forest-tools button{font:inherit;padding:.1em .5em}
.forest-tools button[aria-pressed=true]{font-weight:bold}
@media (max-width:600px){body{padding:0 .5em 1em}th,td{padding:.2em .3em}}
@media print{
body{max-width:none;padding:0;font-size:9pt}
nav,.back,.skip{display:none}
.scroll,#summary-box,.frequencies-box,.forest-scroll{overflow:visible;max-height:none}
.forest-tools{display:none}
#summary thead th{position:static}
#summary td,#summary th,.tests td,.tests th{white-space:normal}
#summary td.title{max-width:none;overflow:visible}
thead{display:table-header-group}
tr,figure,.tables table{break-inside:avoid}
h2,caption{break-after:avoid}
a{color:inherit;text-decoration:none}
}
</style>
)";

// Sorts the summary table by a column when its heading's button is pressed (click, Enter or Space):
// numbers by their data-v value, where "" (not available) stays last both ways and Infinity sorts as
// the largest; text by the cell's text; ties keep their order. aria-sort names the sorted column.
// The buttons are made here, so that without the script the headings are plain text; they are
// spans with the button role because the browser leaves real buttons out of the headings it
// repeats on each printed page.
constexpr std::string_view sorting_script = R"(<script>
(function(){var t=document.getElementById('summary');if(!t)return;var b=t.tBodies[0],hs=t.tHead.rows[0].cells;
function key(r,i){var c=r.cells[i],v=c.getAttribute('data-v');if(v===null)return c.textContent;return v===''?NaN:Number(v);}
Array.prototype.forEach.call(hs,function(h,i){var n=document.createElement('span');n.setAttribute('role','button');
n.tabIndex=0;n.className='sort';while(h.firstChild)n.appendChild(h.firstChild);h.appendChild(n);
function sort(){var up=h.getAttribute('aria-sort')!=='ascending';
var rows=Array.prototype.map.call(b.rows,function(r,k){return[key(r,i),k,r];});
rows.sort(function(x,y){var a=x[0],c=y[0],d;if(typeof a==='number'){var na=isNaN(a),nc=isNaN(c);
if(na||nc)d=na&&nc?0:(na?1:-1);else{d=a<c?-1:(a>c?1:0);if(!up)d=-d;}}else{d=a.localeCompare(c);if(!up)d=-d;}
return d||x[1]-y[1];});
Array.prototype.forEach.call(hs,function(o){o.removeAttribute('aria-sort');});
h.setAttribute('aria-sort',up?'ascending':'descending');rows.forEach(function(x){b.appendChild(x[2]);});}
n.addEventListener('click',sort);
n.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sort();}});});})();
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
// The end of the page's one script.
constexpr std::string_view script_end = "</script>\n";

std::string number(double value) { return format_number(value, digits); }

std::string p_value(double value) { return format_p_value(value, digits); }

// The singular is for exactly 1, so 0 gives "0 units".
std::string count(std::int64_t value, std::string_view one, std::string_view many) {
  return std::to_string(value) + " " + std::string(value == 1 ? one : many);
}

// A title as markup, isolated from the text around it (a right-to-left override in it stays inside).
void append_title(std::string& out, const std::string& title) {
  // The bdi element keeps the direction of the title's letters from reordering the text beside it.
  out += "<bdi>";
  append_escaped(out, shown_title(title));
  out += "</bdi>";
}

// A sort key as the script reads it: the value in full, Infinity or -Infinity, or empty for NA.
std::string sort_key(double value) {
  if (std::isnan(value)) return {};
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Seventeen significant digits tell any two doubles apart, so cells that look the same at four
  // digits still sort by their true values.
  return format_number(value, 17);
}

// The value sorts and the text shows, and the two may differ: the interval's cell carries its
// lower end as the value and both ends as the text.
void numeric_cell(std::string& out, double value, const std::string& shown) {
  out += "<td data-v=\"";
  out += sort_key(value);
  out += "\">";
  append_escaped(out, shown);
  out += "</td>";
}

// Only an interval with neither end becomes NA; with one end missing the brackets stay, and number
// writes what stands for that end.
std::string interval(double low, double high) {
  if (std::isnan(low) && std::isnan(high)) return "NA";
  return "[" + number(low) + ", " + number(high) + "]";
}

// A level of 0.95 gives "95 % interval". Where the result has no finite level, the heading names
// none.
std::string level_label(const DataSetResult& result) {
  return std::isfinite(result.ci_level) ? format_number(100.0 * result.ci_level, 3) + " % interval" : "interval";
}

// The status word is both the visible text and the end of the class name. The style sheet has
// rules for status-rejected and status-not_converged, so a change to those words needs a change
// there.
void status_span(std::string& out, FitStatus status) {
  out += "<span class=\"status status-";
  out += status_word(status);
  out += "\">";
  out += status_word(status);
  out += "</span>";
}

// A row with a row heading and cells of text.
void row(std::string& out, std::string_view head, const std::vector<std::string>& cells) {
  out += "<tr><th scope=\"row\">";
  append_escaped(out, head);
  out += "</th>";
  for (const std::string& cell : cells) {
    out += "<td>";
    append_escaped(out, cell);
    out += "</td>";
  }
  out += "</tr>\n";
}

// The headings are views, so the strings behind them must live until the call returns.
void head_row(std::string& out, const std::vector<std::string_view>& headings) {
  out += "<thead><tr>";
  for (const std::string_view heading : headings) {
    out += "<th scope=\"col\">";
    append_escaped(out, heading);
    out += "</th>";
  }
  out += "</tr></thead>\n";
}

// A test's row; a statistic or p-value that the test does not have is left blank when has_* says so.
void test_row(std::string& out, std::string_view name, double statistic, const std::optional<std::int64_t>& df,
              double p, std::string_view note = {}, bool has_statistic = true, bool has_p_value = true) {
  // An absent statistic, df or p-value becomes an empty cell rather than NA, so the row always has
  // four cells under the headings after the first.
  row(out, name, {has_statistic ? number(statistic) : "", df ? std::to_string(*df) : "", has_p_value ? p_value(p) : "",
                  std::string(note)});
}

// The moment estimate of theta, which the classic estimator holds at its bound.
std::string theta_moment_text(double theta) {
  // From 1e6 upwards the text says that the bound was reached, so that the number is not read as
  // an estimate. A missing value fails the comparison and goes to number.
  return theta >= 1e6 ? "at its bound " + number(1e6) : number(theta);
}

// With several files the text is like "File 2, set 5: ", as set numbers alone may repeat between
// files; with one file it is "Set 5: ".
std::string heading_text(int file_place, bool several_files, const DataSetResult& result) {
  std::string text = several_files ? "File " + std::to_string(file_place) + ", set " : "Set ";
  return text + std::to_string(result.set_number) + ": ";
}

// A kind not named above gets the sample sizes' name, so a new overview figure needs a case here
// and in overview_caption.
const char* overview_name(std::string_view kind) {
  if (kind == "power-law") return "Binary power law";
  if (kind == "forest-theta") return "Forest plot of theta";
  if (kind == "forest-p") return "Forest plot of p";
  return "Sample sizes";
}

const char* overview_caption(std::string_view kind) {
  if (kind == "power-law") {
    // For example, p = 0.2 and n = 10 give V_bin = 0.2 * 0.8 / 10 = 0.016, whose logarithm is
    // about -4.14 on the horizontal axis.
    return "The binary power law: each data set's observed variance of the proportion affected, V_obs, against "
           "the binomial variance V_bin = p(1 - p)/n, on natural logarithms (a marker leads to its data set), "
           "the least-squares line with the band of its mean, and the line of no aggregation, A = 1 and b = 1 "
           "(dashed).";
  }
  if (kind == "forest-theta" || kind == "forest-p") {
    // The 5 % is written out here, while the figure's level is overview_lr_level; the two must
    // change together.
    return "The ML estimate of every data set with its profile-likelihood interval: a filled circle where the "
           "likelihood-ratio test rejects the binomial at 5 %, an open square where it does not; an arrow marks "
           "an end beyond the axis. A title leads to its data set; the buttons sort the rows and the box finds "
           "titles.";
  }
  return "Sampling units needed for a coefficient of variation cv of the estimated p, against p: from the "
         "fitted power law (solid, filled circles at the grid's p) and from the beta-binomial with the pooled "
         "theta (dashed, open squares).";
}

// These names stand in the line that replaces a figure that was not drawn. As in overview_name,
// the last one serves every other kind.
const char* figure_name(std::string_view kind) {
  if (kind == "frequencies") return "Frequencies";
  if (kind == "profile") return "Profile of theta";
  return "x/n against n";
}

// A section beyond the data sets' own, labelled by its heading.
void append_page_section(std::string& out, std::string_view css_class, const PageSection& section) {
  // The heading is escaped, but the class, id and body go in as they are: the body is finished
  // markup, and its maker has to have escaped any text in it. The id with "-heading" added ties
  // the section to its heading for screen readers, so ids must be unique on the page.
  out += "<section class=\"";
  out += css_class;
  out += "\" id=\"" + section.id + "\" aria-labelledby=\"" + section.id + "-heading\">\n<h2 id=\"" + section.id +
         "-heading\">";
  append_escaped(out, section.heading);
  out += "</h2>\n";
  out += section.body;
  out += "</section>\n";
}

// The observed and expected frequencies by class of x (classes of several x where the figure has
// them), with the class each goodness-of-fit test pooled it into.
void frequency_table(std::string& out, const DataSetResult& result) {
  // The classes come from the same function as the figure's grouping, so the table and the drawing
  // agree. Without classes nothing is written, not even the caption.
  const FrequencyClasses classes = frequency_classes(result.table);
  if (classes.rows.empty()) return;
  out += "<div class=\"scroll frequencies-box\" tabindex=\"0\"><table class=\"frequencies\"><caption>Observed and expected "
         "frequencies";
  if (classes.grouped) out += " (x in classes of " + std::to_string(classes.width) + ")";
  out += "</caption>\n";
  head_row(out, {"x", "observed", "expected, BB", "expected, binomial", "GOF class, BB", "GOF class, binomial"});
  out += "<tbody>\n";
  for (const FrequencyClass& c : classes.rows) {
    // A class of a single x is shown as "4", one of several as "4-7".
    const std::string x = c.first == c.last ? std::to_string(c.first)
                                             : std::to_string(c.first) + "-" + std::to_string(c.last);
    // A first class of 0 or below means that the test put this x in no class, and the cell stays
    // blank. A row that spans several values of x may cover several pooled classes, hence a range
    // such as "2-3".
    const auto pooled = [](std::int32_t first, std::int32_t last) {
      if (first <= 0) return std::string();
      return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    };
    // A class without an observed frequency is left blank, which keeps it apart from one observed
    // 0 times.
    row(out, x, {c.has_observed ? std::to_string(c.observed) : "", number(c.expected_bb), number(c.expected_binomial),
                 pooled(c.class_bb_first, c.class_bb_last), pooled(c.class_binomial_first, c.class_binomial_last)});
  }
  out += "</tbody></table></div>\n";
}

}  // namespace

// SOURCE_DATE_EPOCH, the common convention for reproducible output, replaces the clock when it is
// set, so that two runs can give the same bytes.
std::string run_date(const char* format) {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // The whole value must be a number: an empty one leaves end at the start, and "12x" leaves end
    // at the x, so both keep the clock's time.
    if (end != epoch && *end == '\0') now = static_cast<std::time_t>(seconds);
  }
  std::tm utc{};
  gmtime_r(&now, &utc);
  // strftime fills at most this buffer and leaves it unspecified when the text does not fit, so
  // format must give fewer than 40 characters.
  char text[40];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// Ends inside the summary table's body, ready for append_summary_row. The number of data sets must
// be known by now, although their rows come later, and closing is used here only for the links in
// the contents.
void append_page_head(std::string& out, const RunDescription& run, long long data_sets,
                      const std::vector<PageSection>& overview, const std::vector<PageSection>& closing) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>quillmere-fit results</title>\n";
  out += style_sheet;
  out += "</head>\n<body>\n<a class=\"skip\" href=\"#main\">Skip to the results</a>\n<header>\n"
         "<h1>quillmere-fit results</h1>\n<dl class=\"run\">\n<dt>Program</dt><dd>quillmere-fit ";
  append_escaped(out, run.version);
  out += "</dd>\n<dt>Run</dt><dd>";
  append_escaped(out, run.date);
  out += "</dd>\n<dt>Command</dt><dd><code>";
  append_escaped(out, run.command_line);
  out += "</code></dd>\n<dt>Intervals</dt><dd>";
  // The level is a fraction and is shown in percent, 0.95 as 95 %.
  out += run.intervals ? "profile likelihood, " + format_number(100.0 * run.level, 6) + " %" : "none (--no-intervals)";
  out += "</dd>\n<dt>Data sets</dt><dd>";
  out += std::to_string(data_sets);
  out += "</dd>\n<dt>Files</dt><dd>";
  if (run.files.empty()) out += "none";
  out += "<ol>";
  for (const std::string& file : run.files) {
    out += "<li><code>";
    append_escaped(out, file);
    out += "</code></li>";
  }
  out += "</ol></dd>\n</dl>\n</header>\n<nav aria-label=\"Contents\"><ul>\n";
  // The id becomes a fragment of this page and must equal the id of a section that is written
  // later.
  const auto link = [&](const std::string& id, std::string_view heading) {
    out += "<li><a href=\"#";
    out += id;
    out += "\">";
    append_escaped(out, heading);
    out += "</a></li>\n";
  };
  // The links follow the order of the page: overview sections, summary, data sets, closing
  // sections.
  for (const PageSection& section : overview) link(section.id, section.heading);
  link("summary-section", "Summary");
  // The link leads to the first data set's section, so it is left out when there is none to lead
  // to.
  if (data_sets > 0) link("set-1", "Data sets");
  for (const PageSection& section : closing) link(section.id, section.heading);
  out += "</ul></nav>\n<main id=\"main\">\n";
  for (const PageSection& section : overview) append_page_section(out, "overview", section);
  // These eleven headings match the eleven cells of append_summary_row by position, and the
  // sorting script reads the cell at the pressed heading's index. A column has to be added in both
  // places.
  out += "<section id=\"summary-section\" aria-labelledby=\"summary-heading\">\n<h2 id=\"summary-heading\">Summary</h2>\n"
         "<p>One row per data set; a title leads to its data set. The column headings sort the table.</p>\n"
         "<div class=\"scroll\" id=\"summary-box\" tabindex=\"0\">\n<table id=\"summary\">\n"
         "<thead><tr><th scope=\"col\" class=\"title\">File</th><th scope=\"col\">Set</th>"
         "<th scope=\"col\" class=\"title\">Title</th><th scope=\"col\">N</th><th scope=\"col\">p</th>"
         "<th scope=\"col\">theta</th><th scope=\"col\">theta interval</th><th scope=\"col\">LR p-value</th>"
         "<th scope=\"col\">GOF p, BB</th><th scope=\"col\">GOF p, binomial</th><th scope=\"col\">Status</th>"
         "</tr></thead>\n<tbody>\n";
}

// Each cell either has a data-v attribute, which the script sorts as a number, or has none and
// sorts by its text, as the title and the status do.
void append_summary_row(std::string& out, long long ordinal, int file_place, const DataSetResult& result) {
  out += "<tr><td class=\"title\" data-v=\"";
  out += std::to_string(file_place);
  out += "\">";
  out += std::to_string(file_place);
  out += "</td><td data-v=\"";
  // The set column shows the set number but sorts by the ordinal, so sorting it brings back the
  // order of the run even where several files use the same set numbers.
  out += std::to_string(ordinal);
  out += "\">";
  out += std::to_string(result.set_number);
  out += "</td><td class=\"title\"><a href=\"#set-";
  out += std::to_string(ordinal);
  out += "\">";
  append_title(out, result.title);
  out += "</a></td>";
  numeric_cell(out, static_cast<double>(result.units), std::to_string(result.units));
  numeric_cell(out, result.p_ml, number(result.p_ml));
  numeric_cell(out, result.theta_ml, number(result.theta_ml));
  // The column sorts by the lower end of the interval, as a cell has only one key.
  numeric_cell(out, result.theta_ci_low, interval(result.theta_ci_low, result.theta_ci_high));
  numeric_cell(out, result.lr_p_value, p_value(result.lr_p_value));
  numeric_cell(out, result.gof_bb.p_value, p_value(result.gof_bb.p_value));
  numeric_cell(out, result.gof_binomial.p_value, p_value(result.gof_binomial.p_value));
  out += "<td>";
  status_span(out, result.status);
  out += "</td></tr>\n";
}

// Closes the table's body, the table, its scrolling box and the section, all opened by
// append_page_head; the data sets' sections can follow only after this.
void append_summary_end(std::string& out) { out += "</tbody>\n</table>\n</div>\n</section>\n"; }

// Writes a heading, a line about the data and the fit, the tables and then the figures. A rejected
// data set gets no tables, but its message and any figures passed in are still written, so that
// the link from the summary has a place to lead to.
void append_section(std::string& out, long long ordinal, int file_place, bool several_files,
                    const DataSetResult& result, const std::vector<Figure>& figures) {
  // The summary's links and the contents use the same form, "set-" with the ordinal, so the three
  // must change together.
  const std::string id = "set-" + std::to_string(ordinal);
  out += "<section class=\"data-set\" id=\"" + id + "\" aria-labelledby=\"" + id + "-heading\">\n<h2 id=\"" + id +
         "-heading\">";
  append_escaped(out, heading_text(file_place, several_files, result));
  append_title(out, result.title);
  out += "</h2>\n<p class=\"meta\"><code>";
  append_escaped(out, result.file);
  out += "</code>, data set ";
  out += std::to_string(result.set_number);
  if (!result.layout.empty()) {
    out += ", layout ";
    append_escaped(out, result.layout);
  }
  out += "; ";
  out += count(result.units, "unit", "units");
  // For a rejected data set only the number of units read is given; observations and affected are
  // left out.
  if (result.status == FitStatus::rejected) {
    out += " read";
  } else {
    out += ", " + count(result.observations, "observation", "observations") + ", " + std::to_string(result.affected) +
           " affected";
  }
  // Equal sizes are shown as "n = 10"; otherwise the range is given with the mean. With either end
  // missing, nothing is said of n.
  if (result.n_min && result.n_max) {
    out += "; n ";
    if (*result.n_min == *result.n_max) {
      out += "= " + std::to_string(*result.n_min);
    } else {
      out += "from " + std::to_string(*result.n_min) + " to " + std::to_string(*result.n_max) + ", mean " +
             number(result.n_mean);
    }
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

  // Every status but rejected gets the tables, so a fit that did not converge shows its numbers
  // too, with the status above them as the warning.
  if (result.status != FitStatus::rejected) {
    out += "<div class=\"tables\">\n<div class=\"scroll\" tabindex=\"0\"><table class=\"estimates\"><caption>Estimates</caption>\n";
    // level_label returns a temporary string that head_row sees through a view; it lives to the
    // end of this call, which is long enough.
    head_row(out, {"parameter", "maximum likelihood", "SE", level_label(result), "moments"});
    out += "<tbody>\n";
    row(out, "p", {number(result.p_ml), number(result.se_p), interval(result.p_ci_low, result.p_ci_high),
                   number(result.p_moment)});
    row(out, "theta", {number(result.theta_ml), number(result.se_theta),
                       interval(result.theta_ci_low, result.theta_ci_high), theta_moment_text(result.theta_moment)});
    // For example, theta = 0.25 corresponds to rho = 0.25 / 1.25 = 0.2. The empty strings fill the
    // columns that have no value for this row.
    row(out, "rho = theta/(1+theta)", {number(result.rho_ml), "", "", ""});
    row(out, "cov(p, theta)", {number(result.cov_p_theta), "", "", ""});
    out += "</tbody></table></div>\n<div class=\"scroll\" tabindex=\"0\"><table class=\"models\"><caption>Models</caption>\n";
    head_row(out, {"model", "p", "ln L", "AIC"});
    out += "<tbody>\n";
    row(out, "beta-binomial", {number(result.p_ml), number(result.loglik_bb), number(result.aic_bb)});
    row(out, "binomial", {number(result.p_binomial), number(result.loglik_binomial), number(result.aic_binomial)});
    out += "</tbody></table></div>\n<div class=\"scroll\" tabindex=\"0\"><table class=\"tests\"><caption>Tests</caption>\n";
    head_row(out, {"test", "statistic", "df", "p-value", "note"});
    out += "<tbody>\n";
    // The binomial is theta = 0, at the edge of the range tested, so the p-value is half the
    // chi-square tail with 1 df: a statistic of 2.71 has a tail of 0.10 and so a p-value of 0.05.
    test_row(out, "Likelihood ratio, binomial against BB", result.lr_statistic, std::nullopt, result.lr_p_value,
             "boundary: half of chi-square(1)");
    test_row(out, "Homogeneity chi-square", result.homogeneity_chisq, result.homogeneity_df,
             result.homogeneity_p_value);
    // This row has a statistic but no p-value; the last argument makes that cell blank, so the
    // not_available passed for it is never printed.
    test_row(out, "Index of dispersion D", result.dispersion_index, std::nullopt, not_available, {}, true, false);
    test_row(out, "C(alpha) z", result.calpha_z, std::nullopt, result.calpha_p_value);
    // The note is empty where the test has no count of pooled classes.
    const auto pooled_note = [](const GoodnessOfFit& gof) {
      return gof.pooled_classes ? std::to_string(*gof.pooled_classes) + " classes pooled" : std::string();
    };
    test_row(out, "Goodness of fit, beta-binomial", result.gof_bb.statistic, result.gof_bb.df, result.gof_bb.p_value,
             pooled_note(result.gof_bb));
    test_row(out, "Goodness of fit, binomial", result.gof_binomial.statistic, result.gof_binomial.df,
             result.gof_binomial.p_value, pooled_note(result.gof_binomial));
    // The bootstrap rows are there only when replicates were drawn. They give p-values for the
    // statistics of the rows above, so their own statistic is left blank.
    if (result.bootstrap_replicates) {
      const std::string note = std::to_string(*result.bootstrap_replicates) + " bootstrap replicates";
      test_row(out, "Bootstrap: likelihood ratio", not_available, std::nullopt, result.lr_p_value_bootstrap, note, false);
      test_row(out, "Bootstrap: goodness of fit, BB", not_available, std::nullopt, result.gof_bb_p_value_bootstrap,
               note, false);
      test_row(out, "Bootstrap: goodness of fit, binomial", not_available, std::nullopt,
               result.gof_binomial_p_value_bootstrap, note, false);
    }
    out += "</tbody></table></div>\n</div>\n";
    frequency_table(out, result);
  }

  for (const Figure& figure : figures) {
    // A figure that does not apply is passed over in silence, while one that applies but has no
    // markup gets a line with its reason, so that a reader knows why it is absent.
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
    // The figure's markup goes in unescaped, to be part of the page; its description is plain text
    // and is escaped.
    out += figure.svg;
    out += "<figcaption>";
    append_escaped(out, figure.description);
    out += "</figcaption>\n</figure>\n";
  }
  out += "<p class=\"back\"><a href=\"#summary-section\">Back to the summary</a></p>\n</section>\n";
}

// closing should be the list that append_page_head was given, as the contents already link to its
// ids.
void append_page_tail(std::string& out, const std::vector<PageSection>& closing) {
  for (const PageSection& section : closing) append_page_section(out, "closing", section);
  out += "</main>\n";
  // The three pieces make one script element: the first opens it, the second goes on inside it and
  // the third closes it, so their order is fixed. They stand at the end of the body because they
  // run at once and look up elements that must already exist.
  out += sorting_script;
  out += forest_script;
  out += script_end;
  out += "</body>\n</html>\n";
}

// Builds the text on the power law and the pooled theta, the list of data sets left out, and the
// figures with their captions. An empty message in law means that it was fitted; otherwise the
// message takes the place of the estimates.
PageSection overview_section(const PowerLawFit& law, const SampleSizes& sizes, const std::vector<Figure>& figures) {
  PageSection section{"overview", "Across the data sets", {}};
  std::string& out = section.body;
  out += "<p class=\"power-law\">Binary power law, ln V_obs = ln A + b ln V_bin, by least squares over ";
  out += std::to_string(law.data_sets);
  out += " data sets (";
  out += std::to_string(law.excluded);
  out += " left out: p of 0 or 1, V_obs of 0, or not analysed). ";
  if (law.message.empty()) {
    out += "ln A = " + number(law.ln_a) + " (SE " + number(law.se_ln_a) + "), b = " + number(law.b) + " (SE " +
           number(law.se_b) + "), R&sup2; = " + number(law.r_squared) + " on " +
           (law.residual_df ? std::to_string(*law.residual_df) : std::string("NA")) + " df; b = 1: p = " +
           p_value(law.p_value_b_equals_1) + ", ln A = 0: p = " + p_value(law.p_value_ln_a_equals_0) +
           ". b above 1 means aggregation that grows with incidence; A above 1 with b = 1, aggregation of the same "
           "degree at every incidence.";
  } else {
    out += "Not fitted: ";
    append_escaped(out, law.message);
    out += '.';
  }
  // The sentence is dropped when no pooled theta could be had, rather than printed with NA.
  if (!std::isnan(sizes.theta_pooled)) {
    out += " Pooled theta for the sample sizes (ML, one theta common to " + std::to_string(sizes.theta_data_sets) +
           " data sets, each with its own p): " + number(sizes.theta_pooled) + ".";
  }
  out += "</p>\n";
  // The reasons are folded away in a details element, as a large run can leave out many data sets.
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
    // Only the forest plots get the sorting buttons and a scrolling box, as their height grows
    // with the number of data sets.
    const bool forest = kind.starts_with("forest-");
    out += "<figure>\n";
    if (forest) {
      // The tools start hidden and forest_script shows them once it has found the plot, so a page
      // without scripts has no dead buttons. data-for is the kind, which must therefore be the id
      // of the plot's svg element.
      out += "<div class=\"forest-tools\" hidden data-for=\"";
      out += kind;
      out += "\"><span>Sort by</span>";
      // The script joins each key to "data-" and reads that attribute from the plot's rows, so the
      // keys must match the names the forest figure writes.
      for (const auto& [key, label] : {std::pair{"order", "input order"}, std::pair{"title", "title"},
                                       std::pair{"est", "estimate"}, std::pair{"low", "lower end"},
                                       std::pair{"high", "upper end"}, std::pair{"lr", "LR p-value"}}) {
        out += "<button type=\"button\" data-key=\"";
        out += key;
        out += "\" aria-pressed=\"";
        // Input order starts as the pressed button because the script starts with that key. The
        // key is a C string, so it is made a view to compare its characters and not its address.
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
  return section;
}

// The result has one flag for each entry of comparison.pairs, at the same place. It picks which
// pairs are shown but does not reorder them; with page_pairs_shown or fewer, every flag is true.
std::vector<bool> pairs_on_page(const Comparison& comparison) {
  const std::size_t pairs = comparison.pairs.size();
  if (pairs <= page_pairs_shown) return std::vector<bool>(pairs, true);
  // the page_pairs_shown smallest Holm p-values, earlier pairs first among equals and NA last: a
  // heap of the worst kept so far, one pass
  const auto holm = [&](std::size_t at) {
    const double value = comparison.pairs[at].p_value_holm;
    // NaN compares false with everything, which would break the ordering that the heap needs; as
    // infinity it ranks behind every adjusted p-value.
    return std::isnan(value) ? std::numeric_limits<double>::infinity() : value;
  };
  // The place breaks ties, so no two pairs are equal and the choice is the same in every run.
  const auto better = [&](std::size_t a, std::size_t b) { return holm(a) != holm(b) ? holm(a) < holm(b) : a < b; };
  std::vector<std::size_t> kept;
  kept.reserve(page_pairs_shown);
  for (std::size_t at = 0; at < pairs; ++at) {
    // The heap functions put the largest element in front, and with better as "less" that is the
    // worst pair kept. To keep two of 0.03, 0.01, NA and 0.02, the first two go in with 0.03 in
    // front, NA is no better, and 0.02 replaces 0.03, leaving the second and the fourth.
    if (kept.size() < page_pairs_shown) {
      kept.push_back(at);
      std::push_heap(kept.begin(), kept.end(), better);
    } else if (better(at, kept.front())) {
      // pop_heap moves the worst pair to the back, where the new one overwrites it, and push_heap
      // puts the heap in order again. Each step costs only the logarithm of the number kept.
      std::pop_heap(kept.begin(), kept.end(), better);
      kept.back() = at;
      std::push_heap(kept.begin(), kept.end(), better);
    }
  }
  std::vector<bool> shown(pairs, false);
  for (const std::size_t at : kept) shown[at] = true;
  return shown;
}

// An empty list of overall tests means that there was nothing to compare, and a sentence replaces
// the table. The data sets left out are listed in either case, as they may be the reason.
PageSection comparison_section(const Comparison& comparison, bool with_bootstrap) {
  PageSection section{"comparisons", "Comparisons", {}};
  std::string& out = section.body;
  const auto hypothesis = [](const std::string& word) -> std::string {
    if (word == "common_p") return "a common p";
    if (word == "common_theta") return "a common theta";
    if (word == "common_model") return "one beta-binomial";
    // A word without a phrase here is shown as it is.
    return word;
  };
  // Returns plain text: file and title are escaped later, when row writes the heading of the
  // table's row.
  const auto data_set = [](const std::string& file, const std::optional<std::int64_t>& set, const std::string& title) {
    return file + ", set " + (set ? std::to_string(*set) : std::string("NA")) + " (" + shown_title(title) + ")";
  };
  if (comparison.overall.empty()) {
    out += "<p>No comparisons: they need at least two data sets with a fit.</p>\n";
  } else {
    out += "<p>Likelihood-ratio tests of what the data sets share; pairwise p-values with Holm's adjustment over "
           "all pairs.";
    const std::vector<bool> shown = pairs_on_page(comparison);
    if (comparison.pairs.size() > page_pairs_shown) {
      std::size_t below = 0;
      // The count covers all the pairs, not just those shown. A missing p-value compares false and
      // so is not counted.
      for (const PairTest& pair : comparison.pairs) below += pair.p_value_holm < 0.05 ? 1 : 0;
      out += " Of the " + std::to_string(comparison.pairs.size()) + " pairs, " + std::to_string(below) +
             " have a Holm p-value below 0.05; the " + std::to_string(page_pairs_shown) +
             " with the smallest are shown here, in the order of the data sets. The comparisons table "
             "(--compare-output) and the JSON document (--json) have every pair.";
    }
    out += "</p>\n<div class=\"scroll\" tabindex=\"0\"><table class=\"comparisons\">\n";
    std::vector<std::string_view> headings{"test",    "data sets", "p common", "theta common", "LR statistic",
                                           "df",      "p-value",   "Holm p-value"};
    if (with_bootstrap) headings.push_back("bootstrap p-value");
    head_row(out, headings);
    out += "<tbody>\n";
    // Counts the pairwise rows as they pass, to find each one's flag.
    std::size_t pair = 0;
    comparison.for_each_row([&](const ComparisonRow& r) {
      const bool pairwise = r.kind == "pairwise";
      // The counter moves only on pairwise rows, as the right side of && is not evaluated for
      // others. It relies on for_each_row giving the pairs in the order of comparison.pairs;
      // otherwise the flags would fall on the wrong rows.
      if (pairwise && !shown[pair++]) return;
      std::string what = hypothesis(r.hypothesis);
      what += pairwise ? ": " + data_set(r.file_a, r.set_a, r.title_a) + " and " + data_set(r.file_b, r.set_b, r.title_b)
                       : ", all data sets";
      // Seven cells after the row's heading fill the eight columns; the bootstrap cell is added
      // under the same flag as its heading.
      std::vector<std::string> cells{std::to_string(r.data_sets), number(r.p_common),    number(r.theta_common),
                                     number(r.lr_statistic),      r.df ? std::to_string(*r.df) : "NA",
                                     p_value(r.p_value),          p_value(r.p_value_holm)};
      if (with_bootstrap) cells.push_back(p_value(r.p_value_bootstrap));
      row(out, what, cells);
    });
    out += "</tbody></table></div>\n";
  }
  if (!comparison.left_out.empty()) {
    out += "<p>Left out:</p>\n<ul>\n";
    for (const std::string& why : comparison.left_out) {
      out += "<li>";
      append_escaped(out, why);
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  return section;
}

}  // namespace quillmere::fittool
