/*
 * Tests the drawing of figures, the results page and the writing of figure files, mostly by
 * parsing the SVG with expat and comparing element counts, attributes and coordinates with numbers
 * worked out from the data. Hand-built results, varying-size data and a small fitted model go to
 * the drawing functions directly, so a figure can be checked without an analysis. Other tests
 * drive FigureWriter through add and finish, or run the whole program in process and compare its
 * files with inputs read again or with the kept examples. What is drawn is found by class names
 * and document order, so renaming a class or reordering elements in the markup breaks tests here
 * even where the picture looks the same. Tests that write files work in a named folder under the
 * test's temporary directory, usually emptied first, so that an earlier run's files cannot satisfy
 * them.
 */
#include "fittool/figures/figures.h"
#include "fittool/figures/regression_section.h"

#include <expat.h>
#include <png.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fittool/analysis/power_law.h"
#include "fittool/analysis/sample_size.h"
#include "fittool/figures/chart.h"
#include "fittool/program/cli.h"
#include "fittool/analysis/distributions.h"
#include "fittool/analysis/frequencies.h"
#include "fittool/analysis/probabilities.h"
#include "fittool/figures/figure_kinds.h"
#include "fittool/program/options.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/figures/results_page.h"
#include "fittool/program/run.h"
#include "fittool/figures/scales.h"
#include "fittool/figures/svg_document.h"

namespace quillmere::fittool {
namespace {

// ---- A strict XML reader for the tests: expat, which rejects anything that is not well-formed XML.

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  // Index of the enclosing element in XmlTree::elements, or -1 for the root. An index rather than
  // a pointer, because the vector moves its elements as it grows.
  int parent = -1;
  // Character data directly inside this element; text within a child is kept with the child.
  std::string text;
};

// A parsed document as a flat list in the order the start tags appear. A parent therefore stands
// before its children, index 0 is the root, and tests can speak of the first or second element of
// a class in drawing order.
struct XmlTree {
  std::vector<Element> elements;
  std::string error;  // empty when the document is well-formed

  // An absent attribute reads as an empty string, the same as one present with an empty value. The
  // index is not checked, so callers pass one taken from the tree.
  std::string attribute(int index, const std::string& name) const {
    const auto& attributes = elements[static_cast<std::size_t>(index)].attributes;
    const auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
  }
  // Elements named name whose parent's class attribute is parent_class.
  int count_in(const std::string& name, const std::string& parent_class) const {
    int count = 0;
    for (const Element& element : elements) {
      // The class is compared as a whole string, not word by word: a group of class "markers bb"
      // is found by "markers bb" and not by "markers". Only the direct parent counts, not an
      // ancestor further up.
      if (element.name == name && element.parent >= 0 && attribute(element.parent, "class") == parent_class) ++count;
    }
    return count;
  }
  int count(const std::string& name) const {
    int count = 0;
    for (const Element& element : elements) count += element.name == name ? 1 : 0;
    return count;
  }
};

// Builds the tree from expat's callbacks, with a stack of the open elements' indexes to tell which
// element is the parent. On markup that is not well-formed, error is set and the elements read up
// to that point stay in the tree, so tests look at error before they trust any count.
XmlTree parse_xml(const std::string& markup) {
  struct State {
    XmlTree tree;
    std::vector<int> open;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  // The handlers are lambdas without captures, as expat takes plain function pointers; the state
  // reaches them through this user data pointer.
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        Element element;
        element.name = name;
        // Read before this element's own index is pushed, so the top of the stack is still the
        // parent.
        element.parent = s.open.empty() ? -1 : s.open.back();
        // Expat passes attributes as one array of alternating names and values that ends with a
        // null pointer, hence the step of two.
        for (int i = 0; attributes[i] != nullptr; i += 2) element.attributes[attributes[i]] = attributes[i + 1];
        s.tree.elements.push_back(std::move(element));
        s.open.push_back(static_cast<int>(s.tree.elements.size()) - 1);
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<State*>(data);
    // Expat may deliver one run of text in several pieces, for instance around an entity such as
    // &amp;, so the pieces are appended rather than assigned.
    if (!s.open.empty()) s.tree.elements[static_cast<std::size_t>(s.open.back())].text.append(text, static_cast<std::size_t>(length));
  });
  // The whole document goes in at once with the final flag set to 1, so an element left open or an
  // empty document is an error too and not a wait for more input.
  if (XML_Parse(parser, markup.data(), static_cast<int>(markup.size()), 1) == XML_STATUS_ERROR) {
    state.tree.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(parser));
  }
  // Freed only after the error text and line number have been taken from it.
  XML_ParserFree(parser);
  return state.tree;
}

// A file that cannot be opened reads as an empty string rather than failing here, so a missing
// file shows up in the caller's check of the contents.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- Fixtures: results as the analysis gives them, from published values.

// Dogwood anthracnose 1990: 168 plots of 10 trees, observed counts by x and the full-inference
// reference values (../shared/reference): p, theta, the expected numbers under both fits.
DataSetResult dogwood() {
  // The totals agree with the counts set below, where the index is x: 92 + 15 + 16 + 13 + 6 + 9 +
  // 9 + 5 + 2 + 1 + 0 = 168 units, and the sum of x times its count is 269 affected of 168 * 10 =
  // 1680. Keep them in step when changing one. Tests take a copy and alter the few fields they are
  // about.
  DataSetResult r;
  r.file = "dogwood.csv";
  r.set_number = 3;
  r.title = "Dogwood anthracnose 1990";
  r.layout = "units";
  r.units = 168;
  r.observations = 1680;
  r.affected = 269;
  r.n_min = 10;
  r.n_max = 10;
  r.n_mean = 10.0;
  r.p_ml = 0.152680668491041;
  r.theta_ml = 0.522211747833465;
  // With theta = 0.5222 this is 0.5222 / 1.5222, about 0.343.
  r.rho_ml = r.theta_ml / (1 + r.theta_ml);
  r.se_p = 0.0174106005450442;
  r.se_theta = 0.0943705709027273;
  r.ci_level = 0.95;
  r.p_ci_low = 0.121297164815151;
  r.p_ci_high = 0.189854787455311;
  r.theta_ci_low = 0.367527316973441;
  r.theta_ci_high = 0.747137024419614;
  // The pooled proportion, 269 / 1680 = 0.160119, which differs from the beta-binomial's p_ml of
  // 0.152681.
  r.p_binomial = 0.160119047619048;
  r.loglik_bb = -273.293056887868;
  r.loglik_binomial = -417.469342028044;
  // Twice the gap of the two log-likelihoods: 2 * (417.4693 - 273.2931) = 288.3526.
  r.lr_statistic = 288.352570280354;
  r.lr_p_value = 5.68185061828239e-65;
  r.status = FitStatus::converged;
  r.table.observed = {92, 15, 16, 13, 6, 9, 9, 5, 2, 1, 0};
  r.table.expected_bb = {89.2713808075, 24.5708691219, 14.8501336976, 10.5280570334, 7.95782771123, 6.1893837732,
                         4.85492588017, 3.776387621, 2.85076393054, 2.00309857025, 1.14717185321};
  r.table.expected_binomial = {29.3417898311, 55.9386354682, 47.9898782666, 24.3974056295,
                               8.13967306882, 1.86214490901, 0.295840409003, 0.0322288427749,
                               0.00230409958534, 9.76144245147e-05, 1.86096953894e-06};
  // pooled so that each class expects at least 5 units: 7..10 for the beta-binomial, 5..10 for the binomial
  r.table.class_bb = {1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8};
  r.table.class_binomial = {1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 6};
  // a profile of the right shape through the interval's ends: quadratic on each side of the maximum
  const double cutoff = chi_square_quantile(0.95, 1.0);
  // The same cut-off shapes the curve below, so the curve crosses it exactly at the two ends of
  // the interval.
  r.profile.cutoff = cutoff;
  for (int i = 0; i <= 40; ++i) {
    const double theta = 1.0 * i / 40;
    // Each side of the maximum has its own width. At theta = 0.3675, the lower end, (theta -
    // theta_ml) / side is -1 and the deviance equals the cut-off, 3.84; at theta = 0, further out,
    // it is about 43.8. The maximum itself, 0.5222, falls between the grid points 0.5 and 0.525,
    // so the smallest deviance stored is slightly above 0.
    const double side = theta < r.theta_ml ? r.theta_ml - r.theta_ci_low : r.theta_ci_high - r.theta_ml;
    r.profile.theta.push_back(theta);
    r.profile.deviance.push_back(cutoff * std::pow((theta - r.theta_ml) / side, 2));
  }
  return r;
}

// A data set of varying sizes (the size of unit i is 5 + i % 20) and its result at p and theta.
struct VaryingFixture {
  DataSet data;
  DataSetResult result;
};

// Builds the data and a result that belong together: p and theta are set by hand and not fitted,
// and the table and band are computed from them. No profile is filled in, which is why the
// writer's tests expect no profile file for this data set. Pass at least 20 units, so that the
// fixed n_min and n_max are sizes that occur.
VaryingFixture varying(int units) {
  VaryingFixture f;
  f.data.title = "Varying sizes";
  f.data.layout = "units";
  for (int i = 0; i < units; ++i) {
    const std::int32_t n = 5 + i % 20;
    // Multiplying by a prime scatters x without a random generator, so that runs repeat exactly.
    // The remainder is at most n and is then halved, so x stays at or below n / 2: i = 1 gives n =
    // 6, 7919 % 7 = 2 and x = 1. The product is computed in int, which holds for i up to about
    // 271,000; the largest fixture uses 200,000 units.
    f.data.rows.push_back({static_cast<std::int32_t>((i * 7919) % (n + 1)) / 2, n, 1});
  }
  DataSetResult& r = f.result;
  r.title = f.data.title;
  r.set_number = 1;
  r.units = units;
  r.n_min = 5;
  r.n_max = 24;
  r.p_ml = 0.25;
  r.theta_ml = 0.2;
  r.p_binomial = 0.25;
  r.status = FitStatus::converged;
  // One place for each x from 0 to the largest size, 24.
  r.table.observed.assign(25, 0);
  r.table.expected_bb.assign(25, 0.0);
  r.table.expected_binomial.assign(25, 0.0);
  std::vector<double> pmf(25);
  for (const UnitRow& row : f.data.rows) {
    ++r.table.observed[static_cast<std::size_t>(row.x)];
    // The buffer is sized for the largest n and used again for each row. Only entries 0 to row.n
    // are added up, so what lies beyond them from a larger size does not matter. Rows here stand
    // for one unit each, so the probabilities are added without a weight.
    beta_binomial_pmf(row.n, r.p_ml, r.theta_ml, pmf);
    for (int x = 0; x <= row.n; ++x) r.table.expected_bb[static_cast<std::size_t>(x)] += pmf[static_cast<std::size_t>(x)];
    binomial_pmf(row.n, r.p_binomial, pmf);
    for (int x = 0; x <= row.n; ++x) r.table.expected_binomial[static_cast<std::size_t>(x)] += pmf[static_cast<std::size_t>(x)];
  }
  // The size figure draws the ranges from this band, so a test that changes the rows' sizes has to
  // compute it again.
  r.band = size_band(f.data.rows, r.p_ml, r.theta_ml, r.p_binomial, figure_band_sizes);
  return f;
}

// A figure's context of the default look: a standalone file or a figure on the page, of the first
// data set.
FigureContext context(bool standalone) {
  FigureContext c;
  c.standalone = standalone;
  // The ordinal is the data set's place on the page, counted from 1, and not its set number.
  c.ordinal = 1;
  return c;
}

FigureOptions writer_options(const std::string& page, const std::string& svg_dir) {
  FigureOptions options;
  options.html_path = page;
  options.svg_dir = svg_dir;
  return options;
}

// Runs the program in process on arguments (its name first) as a user would, expecting every data
// set analysed.
void run_analysed(const std::vector<std::string>& arguments) {
  // The pointers refer to the caller's strings, which therefore have to outlive the parsing. The
  // ASSERT macros end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
  // test as well.
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  RunOptions options;
  std::string help;
  std::string usage;
  // parse_command_line returns an exit status when the program should stop there and nothing when
  // the run goes on, so false is the good outcome.
  ASSERT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), options, help, usage)) << usage;
  ASSERT_EQ(run(options, Streams{}), exit_analysed);
}

// Looks for numbers that were printed without being finite. Some patterns end in a quote so that
// they match the end of an attribute value: "[24.08, Inf]" in running text is allowed, while an
// attribute that ends in Inf is not. The search covers titles and scripts too, so a title
// containing "nan" would fail it.
void expect_clean_markup(const std::string& markup) {
  for (const char* bad : {"nan", "NaN", "inf\"", "Inf\"", "-inf", "e+308"}) {
    EXPECT_EQ(markup.find(bad), std::string::npos) << bad;
  }
}

// ---- Markup basics.

TEST(svg_markup, escapes_text_and_attributes_and_keeps_utf8_well_formed) {
  struct Case { std::string text; std::string expected; };
  // Invalid UTF-8 is replaced byte by byte: the two bytes of a cut character give two U+FFFD, and
  // a surrogate's three bytes give three. The length 16 is spelled out for the text with a NUL,
  // since a plain C string would end there. Literals such as "Fl\xC3\xA4" "che" are split because
  // the hex escape would otherwise take the c as another digit.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Ash & elm \"1990\" 'B'", "Ash &amp; elm &quot;1990&quot; &#39;B&#39;"},
      {"Fl\xC3\xA4" "che \xE2\x80\x93 \xE6\xA4\x8D\xE7\x89\xA9 \xF0\x9F\x8C\xB1", "Fl\xC3\xA4" "che \xE2\x80\x93 \xE6\xA4\x8D\xE7\x89\xA9 \xF0\x9F\x8C\xB1"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"cut \xE6\xA4", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul \0 and bell \x07", 16), "nul \xEF\xBF\xBD and bell \xEF\xBF\xBD"},
      {"tab\tand\nline", "tab\tand\nline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(escaped(c.text), c.expected);
    // as text and as an attribute value, it reads back as the valid text
    const XmlTree tree = parse_xml("<a b=\"" + escaped(c.text) + "\">" + escaped(c.text) + "</a>");
    ASSERT_EQ(tree.error, "");
    // The text is what gets compared. The attribute copy only has to parse, as XML turns a literal
    // tab or newline in an attribute into a space and that case would not read back unchanged.
    EXPECT_EQ(tree.elements[0].text, valid_utf8(c.text));
  }
}

TEST(svg_markup, coordinates_are_finite_short_and_locale_free) {
  struct Case { double value; const char* expected; };
  // One decimal at most, with no trailing ".0" and no "-0": -0.04 becomes "0" while -0.05 becomes
  // "-0.1", and 99.96 rounds up to "100". Values beyond a million are held there, and those that
  // are not finite become 0, so a bad number cannot make the markup invalid.
  const Case cases[] = {{0.0, "0"}, {12.0, "12"}, {12.34, "12.3"}, {-0.04, "0"}, {-0.05, "-0.1"}, {-12.36, "-12.4"},
                        {1e9, "1000000"}, {std::nan(""), "0"}, {INFINITY, "0"}, {-INFINITY, "0"}, {99.96, "100"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string out;
    append_coordinate(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(svg_markup, long_text_is_shortened_to_its_width_at_a_character_boundary) {
  // Room for a heading that leaves 24 units of the figure's width free.
  const double room = figure_width - 24.0;
  struct Case { std::string text; bool shortened; };
  // Length in characters does not decide: 72 wide capitals are cut, 40 narrow letters are kept.
  // The last case is 60 characters of three bytes each, which shows that the cut does not fall
  // inside a character.
  const Case cases[] = {{std::string(72, 'W'), true},
                        {"Dogwood anthracnose 1990", false},
                        {std::string(40, 'i'), false},
                        {[] { std::string s; for (int i = 0; i < 60; ++i) s += "\xE6\xA4\x8D"; return s; }(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string fitted = fit_text(c.text, room, title_font_size);
    EXPECT_LE(text_width(fitted, title_font_size), room);
    EXPECT_EQ(fitted != c.text, c.shortened);
    // Text that valid_utf8 leaves unchanged has no broken character, so the cut fell on a
    // boundary.
    EXPECT_EQ(valid_utf8(fitted), fitted);
    if (c.shortened) {
      // The last three bytes are U+2026, the ellipsis, and the width checked above includes it.
      EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
    }
  }
  // a capital W is wider than the average letter the estimate would otherwise use
  EXPECT_GT(text_width("W", 10.0), 9.0);
}

TEST(scales, ticks_are_round_steps_that_cover_the_span) {
  struct Case { double low, high; int target; double step; double first, last; };
  // The first tick lies at or below the low end and the last at or above the high end: for 0.3675
  // to 0.7471 with a step of 0.05 they are 0.35 and 0.75. The target is a wish and not a count, as
  // 0 to 37 with a target of 5 takes steps of 10 and ends at 40. The last case has no span at all
  // and still gets ticks on both sides of 5.
  const Case cases[] = {
      {0, 1, 5, 0.2, 0, 1},          {0, 37, 5, 10, 0, 40},       {3, 97, 10, 10, 0, 100},
      {0.0013, 0.0021, 4, 0.0002, 0.0012, 0.0022},             {-3, 3, 6, 1, -3, 3},
      {0, 168, 5, 50, 0, 200},       {0.3675, 0.7471, 8, 0.05, 0.35, 0.75}, {5, 5, 5, 0.2, 4.4, 5.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    const Ticks ticks = nice_ticks(c.low, c.high, c.target);
    EXPECT_DOUBLE_EQ(ticks.step, c.step);
    ASSERT_FALSE(ticks.values.empty());
    // Compared with a tolerance because multiples of a step such as 0.2 are not exact in binary.
    EXPECT_NEAR(ticks.values.front(), c.first, 1e-12);
    EXPECT_NEAR(ticks.values.back(), c.last, 1e-12);
  }
  struct Label { double value, step; const char* expected; };
  // The number of decimals comes from the step and not from the value, so 0.30000000000000004 at a
  // step of 0.1 prints as 0.3, and a rounding remainder such as -1e-17 prints as 0.0 without a
  // sign.
  const Label labels[] = {{0.30000000000000004, 0.1, "0.3"}, {-1e-17, 0.1, "0.0"}, {2e6, 1e6, "2e+06"},
                          {0.0014, 0.0002, "0.0014"}, {150, 50, "150"}, {0.25, 0.05, "0.25"}};
  for (const Label& l : labels) {
    SCOPED_TRACE(l.value);
    EXPECT_EQ(tick_label(l.value, l.step), l.expected);
  }
}

TEST(chart, smooth_line_passes_through_its_points_and_follows_a_parabola) {
  // y = (x - 0.47)^2 at uneven x and its minimum, as a profile's points come: each segment's midpoint
  // (P0 + 3 C1 + 3 C2 + P1) / 8 lies on the parabola to within a fraction of a unit of the figure
  const Frame frame = make_frame(640, 400, 64, 64, 16, 56, 0.3, 0.7, 0.0, 0.04);
  const std::vector<double> xs = {0.30, 0.33, 0.38, 0.42, 0.47, 0.5, 0.56, 0.6, 0.7};
  std::vector<Point> points;
  for (const double x : xs) points.push_back({x, (x - 0.47) * (x - 0.47)});
  SvgDocument svg(640, 400, "chart", "", true);
  draw_smooth_line(svg, frame, points, {palette::blue, Marker::none, false, 2.0}, "deviance");
  const XmlTree tree = parse_xml(svg.finish());
  ASSERT_EQ(tree.error, "");
  std::string d;
  // Takes the last path in the document as the curve.
  for (const Element& element : tree.elements) if (element.name == "path") d = element.attributes.at("d");
  std::vector<double> numbers;
  // With the command letters and commas turned into spaces, the path reads as a plain list of
  // numbers, and the loop below stops when no further one can be read.
  for (char& c : d) if (c == 'M' || c == 'C' || c == ',') c = ' ';
  std::istringstream in(d);
  for (double v; in >> v;) numbers.push_back(v);
  // Two numbers for the starting point and six for each cubic segment (two control points and an
  // end): nine points make eight segments, 2 + 6 * 8 = 50 numbers.
  ASSERT_EQ(numbers.size(), 2 + 6 * (xs.size() - 1));
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    SCOPED_TRACE(xs[i]);
    // A segment starts where the one before it ended, so its first pair is the previous segment's
    // last pair. For i = 1 that is numbers[6] and numbers[7], the end of segment 0.
    const double* seg = &numbers[6 * i];  // P0 then C1, C2, P1
    // Coordinates are written to a tenth, so rounding alone can move them by 0.05.
    EXPECT_NEAR(seg[0], frame.x(xs[i]), 0.06);
    EXPECT_NEAR(seg[1], frame.y(points[i].y), 0.06);
    const double mid_x = (seg[0] + 3 * seg[2] + 3 * seg[4] + seg[6]) / 8;
    const double mid_y = (seg[1] + 3 * seg[3] + 3 * seg[5] + seg[7]) / 8;
    // Turns the midpoint's horizontal position back into a data value; 0.4 is the width of the x
    // domain, 0.7 - 0.3, and has to follow the frame made above. The parabola is then evaluated
    // there and not at the mean of the two x, since the curve's midpoint need not lie halfway
    // between them.
    const double x = frame.x.domain_low + (mid_x - frame.left) / (frame.right - frame.left) * 0.4;
    EXPECT_NEAR(mid_y, frame.y((x - 0.47) * (x - 0.47)), 0.5);
  }
}

// ---- The figures.

TEST(frequency_figure, has_a_bar_per_observed_class_and_a_marker_per_expected_value) {
  const Figure figure = frequency_figure(dogwood(), context(true));
  const XmlTree tree = parse_xml(figure.svg);
  ASSERT_EQ(tree.error, "") << figure.svg;
  expect_clean_markup(figure.svg);
  // x = 0..9 observed; x = 10 has no units but 1.1 expected under the beta-binomial, so it is shown
  EXPECT_EQ(tree.count_in("rect", "bars"), 10);
  EXPECT_EQ(tree.count_in("circle", "markers bb"), 11);
  EXPECT_EQ(tree.count_in("rect", "markers binomial"), 11);
  // The counts the figure reports of itself have to agree with what its markup holds: 10 bars, and
  // 11 markers for each of the two distributions.
  EXPECT_EQ(figure.bars, 10);
  EXPECT_EQ(figure.markers, 22);
  // one bracket per test: x = 7..10 for the beta-binomial, 5..10 for the binomial
  EXPECT_EQ(tree.count_in("polyline", "pooled"), 2);
  EXPECT_EQ(figure.pooled, 2);
  EXPECT_EQ(tree.attribute(0, "font-family"), "sans-serif");
  EXPECT_EQ(tree.count("text") > 10, true);
}

TEST(frequency_figure, shows_the_range_of_x_that_holds_units_or_expected_units) {
  // 200 classes of which only x = 40..60 hold units or expect 0.05 units or more
  DataSetResult r;
  r.status = FitStatus::converged;
  r.p_ml = r.p_binomial = 0.25;
  r.theta_ml = 0.001;
  r.table.observed.assign(201, 0);
  r.table.expected_bb.assign(201, 0.0);
  r.table.expected_binomial.assign(201, 0.0);
  for (int x = 40; x <= 60; ++x) r.table.expected_bb[static_cast<std::size_t>(x)] = 1.0;
  // Just below the 0.05 units that make a value of x worth showing, so x = 39 stays out. The
  // single unit at x = 62 extends the range although x = 61 has neither units nor expected units,
  // which gives 62 - 40 + 1 = 23 markers.
  r.table.expected_binomial[39] = 0.049;
  r.table.observed[62] = 1;
  const Figure figure = frequency_figure(r, context(true));
  const XmlTree tree = parse_xml(figure.svg);
  ASSERT_EQ(tree.error, "");
  EXPECT_EQ(figure.bars, 1);
  EXPECT_EQ(tree.count_in("circle", "markers bb"), 23);  // x = 40..62
}

TEST(figures, say_why_they_cannot_be_drawn_instead_of_drawing_an_empty_frame) {
  struct Case { const char* name; FitStatus status; bool profile; bool expect_frequencies, expect_profile; };
  // The frequencies need a table but no theta, so they are drawn in every case but the rejected
  // one. The profile needs both a converged fit and stored profile points: "no profile kept" has
  // the first without the second, and "rejected" the second without the first.
  const Case cases[] = {
      {"rejected", FitStatus::rejected, true, false, false},
      {"every n = 1", FitStatus::theta_not_identifiable, false, true, false},
      {"every unit all or nothing", FitStatus::theta_at_infinity, false, true, false},
      {"generated", FitStatus::generated, false, true, false},
      {"no profile kept", FitStatus::converged, false, true, false},
      {"converged", FitStatus::converged, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetResult r = dogwood();
    r.status = c.status;
    r.message = c.status == FitStatus::rejected ? "x above n at line 4" : "";
    if (!c.profile) r.profile = {};
    // A generated data set has expected numbers but no observed counts.
    if (c.status == FitStatus::generated) r.table.observed.clear();
    if (c.status == FitStatus::theta_not_identifiable) {
      r.theta_ml = r.theta_ci_low = r.theta_ci_high = not_available;
      // Without theta there are no beta-binomial expectations, and the figure must still be drawn
      // from the rest without printing these values.
      r.table.expected_bb.assign(r.table.expected_bb.size(), not_available);
    }
    if (c.status == FitStatus::theta_at_infinity) r.theta_ml = r.theta_ci_high = INFINITY;
    for (const Figure& figure : {frequency_figure(r, context(true)), profile_figure(r, context(true))}) {
      // The loop goes over both figures, so the kind says which of the two expectations applies.
      const bool expected = std::string(figure.kind) == "frequencies" ? c.expect_frequencies : c.expect_profile;
      SCOPED_TRACE(figure.kind);
      EXPECT_EQ(!figure.svg.empty(), expected);
      EXPECT_EQ(figure.reason.empty(), expected) << figure.reason;
      if (c.status == FitStatus::theta_at_infinity && !expected) {
        EXPECT_NE(figure.reason.find("every unit has x = 0 or x = n"), std::string::npos) << figure.reason;
      }
      if (expected) {
        EXPECT_EQ(parse_xml(figure.svg).error, "");
        expect_clean_markup(figure.svg);
      }
    }
    std::string section;
    append_section(section, 1, 1, false, r, {frequency_figure(r, context(false)), profile_figure(r, context(false))});
    expect_clean_markup(section);
    // The section puts a paragraph with the reason in the place of a figure that is missing, so it
    // should hold one as soon as either of the two is not drawn.
    EXPECT_EQ(section.find("<p class=\"no-figure\">") != std::string::npos, !(c.expect_frequencies && c.expect_profile));
  }
}

TEST(profile_figure, draws_the_interval_the_cutoff_and_an_upper_end_never_reached) {
  DataSetResult r = dogwood();
  r.theta_ci_high = INFINITY;
  const Figure figure = profile_figure(r, context(true));
  const XmlTree tree = parse_xml(figure.svg);
  ASSERT_EQ(tree.error, "");
  expect_clean_markup(figure.svg);
  int interval = -1;
  for (std::size_t i = 0; i < tree.elements.size(); ++i) {
    // The shaded interval is found by its own class and not by its parent's, unlike the markers
    // and bars.
    if (tree.elements[i].attributes.count("class") && tree.elements[i].attributes.at("class") == "interval") interval = static_cast<int>(i);
  }
  ASSERT_GE(interval, 0);
  // shaded to the right edge of the frame
  EXPECT_DOUBLE_EQ(std::stod(tree.attribute(interval, "x")) + std::stod(tree.attribute(interval, "width")), figure_width - 16.0);
  EXPECT_NE(figure.svg.find("upper end not reached"), std::string::npos);
  EXPECT_NE(figure.svg.find("cut-off 3.84"), std::string::npos);
  EXPECT_EQ(tree.count_in("circle", "markers ml"), 1);
}

// The vertical scale of a figure from its left axis (the second line of the axes): the y of
// x/n = 0 and of x/n = 1.
std::pair<double, double> vertical_axis(const XmlTree& tree) {
  // The counter stands last in the condition, so it moves on only for lines inside the axes group.
  // The y of x/n = 0 is the larger number of the two, since SVG's y runs downwards. When no such
  // line is found, the test is marked as failed and stand-by values are returned, so that callers
  // can run to their end.
  for (std::size_t i = 0, lines = 0; i < tree.elements.size(); ++i) {
    const int parent = tree.elements[i].parent;
    if (tree.elements[i].name == "line" && parent >= 0 && tree.attribute(parent, "class") == "axes" && ++lines == 2) {
      return {std::stod(tree.attribute(static_cast<int>(i), "y2")), std::stod(tree.attribute(static_cast<int>(i), "y1"))};
    }
  }
  ADD_FAILURE() << "no vertical axis";
  return {0.0, 1.0};
}

TEST(size_figure, markers_count_their_units_and_keep_each_region_s_share_of_them) {
  struct Case { const char* what; int units; bool merged; };
  for (const Case c : {Case{"a marker per place", 60, false}, Case{"merged beyond 1,500 markers", 200000, true}}) {
    SCOPED_TRACE(c.what);
    VaryingFixture f = varying(c.units);
    if (c.merged) {
      // sizes up to 2,000 and few units above x/n = 0.3 (about 5 %): far more distinct (n, x) than
      // markers a figure can show, where a lattice of merged markers once showed 20 % above it
      for (std::size_t i = 0; i < f.data.rows.size(); ++i) {
        UnitRow row = f.data.rows[i];
        row.n = 5 + static_cast<std::int32_t>(i % 1996);
        // 7919 and 1000 have no common factor, so any 1,000 rows in a row take each value from 0
        // to 999 once. The 950 lowest are spread over x/n from 0 to 0.3 and the 50 highest from
        // 0.3 to 1: a spread of 475 gives a share of 0.15, one of 975 a share of 0.65. That makes
        // about 5 % of the rows lie above 0.3.
        const std::size_t spread = (i * 7919) % 1000;
        const double share = spread < 950 ? 0.3 * static_cast<double>(spread) / 950.0 : 0.3 + 0.7 * static_cast<double>(spread - 950) / 50.0;
        row.x = static_cast<std::int32_t>(std::floor(share * row.n));
        // Counts of 1, 2 and 3 show whether the merging weighs rows by their units instead of
        // counting rows.
        row.count = 1 + static_cast<std::int64_t>(i % 3);
        // The row above is a copy, so the changed one has to be stored back.
        f.data.rows.set(i, row);
      }
      f.result.n_max = 2000;
      // The fixture's band covers sizes 5 to 24 only, so it is computed again for the new sizes,
      // at no more than figure_band_sizes of them.
      f.result.band = size_band(f.data.rows, f.result.p_ml, f.result.theta_ml, f.result.p_binomial, figure_band_sizes);
    }
    const Figure figure = size_figure(f.data, f.result, context(true));
    const XmlTree tree = parse_xml(figure.svg);
    ASSERT_EQ(tree.error, "");
    expect_clean_markup(figure.svg);
    // Without merging, a marker stands for a distinct pair of n and x, however many units share
    // it.
    std::set<std::pair<int, int>> distinct;
    double units = 0.0;
    double units_above = 0.0;
    for (const UnitRow& row : f.data.rows) {
      distinct.emplace(row.n, row.x);
      units += static_cast<double>(row.count);
      if (static_cast<double>(row.x) / row.n > 0.3) units_above += static_cast<double>(row.count);
    }
    if (c.merged) {
      EXPECT_LE(figure.markers, 1500);
      EXPECT_GT(figure.markers, 100);
    } else {
      // Repeated pairs count once here; their units show in the marker's data-units and not in
      // more markers.
      EXPECT_EQ(figure.markers, static_cast<int>(distinct.size()));
    }
    EXPECT_EQ(tree.count_in("circle", "markers units"), figure.markers);
    // every unit counted by one marker, and the share above x/n = 0.3 that of the data within a point
    const auto [y0, y1] = vertical_axis(tree);
    // The height of x/n = 0.3 by linear interpolation between the two ends of the axis.
    const double y_cut = y0 + 0.3 * (y1 - y0);
    double marked = 0.0;
    double marked_above = 0.0;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
      const int parent = tree.elements[i].parent;
      if (tree.elements[i].name != "circle" || parent < 0 || tree.attribute(parent, "class") != "markers units") continue;
      const double count = std::stod(tree.attribute(static_cast<int>(i), "data-units"));
      marked += count;
      // Higher in the figure means a smaller cy. The half unit keeps out markers that stand at 0.3
      // itself, whose written position is rounded to a tenth, to match the strict comparison made
      // on the data.
      if (std::stod(tree.attribute(static_cast<int>(i), "cy")) < y_cut - 0.5) marked_above += count;
    }
    EXPECT_NEAR(marked, units, 1e-6 * units);
    EXPECT_NEAR(marked_above / marked, units_above / units, 0.01);
    if (c.merged) {
      // Guards the test's own data: if the share above 0.3 drifted from 5 %, the comparison before
      // it would say little about the merging.
      EXPECT_NEAR(units_above / units, 0.05, 0.01);
    }
  }
  // equal sizes have no such figure
  EXPECT_FALSE(size_figure(DataSet{}, dogwood(), context(true)).applies);
}

TEST(size_figure, ranges_stand_at_the_observed_sizes_only_beside_the_binomial_s) {
  // p = 0.25, theta = 0.2 at n = 5, the beta-binomial with a = 1.25, b = 3.75: P(X = 0) = prod over
  // j < 5 of (b + j) / (a + b + j) = 0.35436, P(X <= 3) = 0.93834 and P(X <= 4) = 0.98651 (by lgamma),
  // so its range runs from x/n = 0 to 4/5 there. The binomial at p = 0.25: P(X = 0) = 0.2373,
  // P(X <= 2) = 0.8965, P(X <= 3) = 0.9844, so 0 to 3/5.
  std::vector<double> pmf(6);
  beta_binomial_pmf(5, 0.25, 0.2, pmf);
  EXPECT_NEAR(pmf[0], 0.35436, 1e-5);
  EXPECT_NEAR(pmf[0] + pmf[1] + pmf[2] + pmf[3], 0.93834, 1e-5);
  binomial_pmf(5, 0.25, pmf);
  EXPECT_NEAR(pmf[0] + pmf[1] + pmf[2] + pmf[3], 0.984375, 1e-12);
  struct Case { const char* what; std::vector<std::int32_t> sizes; bool log_axis; };
  // No sizes given means the fixture's own: 40 units over the 20 sizes from 5 to 24, two of each.
  const Case cases[] = {{"sizes 5 to 24", {}, false}, {"sizes 5 and 500 only", {5, 500}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VaryingFixture f = varying(40);
    if (!c.sizes.empty()) {
      for (std::size_t i = 0; i < f.data.rows.size(); ++i) {
        const std::int32_t n = c.sizes[i % c.sizes.size()];
        // The sizes 5 and 500 alternate, with x at a fifth of n. The x do not affect the expected
        // ranges, because p and theta are set in the fixture and not fitted to the rows.
        f.data.rows.set(i, {n / 5, n, f.data.rows[i].count});
      }
      f.result.n_max = 500;
      f.result.band = size_band(f.data.rows, f.result.p_ml, f.result.theta_ml, f.result.p_binomial, figure_band_sizes);
    }
    const std::size_t sizes = c.sizes.empty() ? 20 : c.sizes.size();
    const Figure figure = size_figure(f.data, f.result, context(true));
    const XmlTree tree = parse_xml(figure.svg);
    ASSERT_EQ(tree.error, "");
    // one range and two binomial limits per size observed, nothing between 5 and 500
    EXPECT_EQ(tree.count_in("rect", "band"), static_cast<int>(sizes));
    // A lower and an upper limit for each size.
    EXPECT_EQ(tree.count_in("line", "binomial-limits"), 2 * static_cast<int>(sizes));
    EXPECT_EQ(figure.svg.find("(log scale)") != std::string::npos, c.log_axis);
    if (c.log_axis) {
      // A label at 100 although no unit has that size: the axis has ticks between the two sizes
      // while the ranges do not fill the gap.
      EXPECT_NE(figure.svg.find(">100</text>"), std::string::npos);
    }
    // the first range and limits: n = 5
    const auto [y0, y1] = vertical_axis(tree);
    int band = -1;
    std::vector<double> limits;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
      const int parent = tree.elements[i].parent;
      if (parent < 0) continue;
      // The first match in document order is taken, which relies on the sizes being drawn from the
      // smallest up and on the lower limit coming before the upper.
      if (band < 0 && tree.attribute(parent, "class") == "band") band = static_cast<int>(i);
      if (limits.size() < 2 && tree.attribute(parent, "class") == "binomial-limits") {
        limits.push_back(std::stod(tree.attribute(static_cast<int>(i), "y1")));
      }
    }
    ASSERT_GE(band, 0);
    ASSERT_EQ(limits.size(), 2u);
    const double top = std::stod(tree.attribute(band, "y"));
    const double bottom = top + std::stod(tree.attribute(band, "height"));
    // coordinates are written to a tenth; the range is drawn 0.75 beyond its ends
    EXPECT_NEAR(bottom, y0 + 0.75, 0.1);
    EXPECT_NEAR(top, y0 + 0.8 * (y1 - y0) - 0.75, 0.1);
    EXPECT_NEAR(limits[0], y0, 0.06);
    EXPECT_NEAR(limits[1], y0 + 0.6 * (y1 - y0), 0.06);
  }
}

TEST(frequency_figure, puts_many_values_of_x_in_round_classes) {
  // units of 10,000: about 3,000 values of x hold units or expected units
  DataSetResult r = dogwood();
  r.n_min = r.n_max = 10000;
  // Clears the fixture's table whole, so that the pooling classes for x = 0 to 10 do not remain
  // beside arrays of 10,001 entries.
  r.table = {};
  r.table.observed.assign(10001, 0);
  r.table.expected_bb.assign(10001, 0.0);
  r.table.expected_binomial.assign(10001, 0.0);
  std::int64_t units = 0;
  for (std::size_t x = 1000; x <= 4000; ++x) {
    // Counts of 1, 2, 0 in turn from x = 1000. The 3,001 values make 1,000 full rounds of 3 units
    // and one more unit at x = 4000, so 3,001 units in all.
    r.table.observed[x] = static_cast<std::int64_t>(x % 3);
    units += r.table.observed[x];
    r.table.expected_bb[x] = 0.5;
    r.table.expected_binomial[x] = x >= 2400 && x <= 2600 ? 3.0 : 0.0;
  }
  // Asks for at most 60 classes. Classes of 100 from 1000 to 4000 make 31, the last of them
  // holding x = 4000 alone.
  const FrequencyClasses classes = frequency_classes(r.table, 60);
  ASSERT_TRUE(classes.grouped);
  EXPECT_EQ(classes.width, 100);  // 3,001 values in classes of 50 would be 61
  EXPECT_LE(classes.rows.size(), 60u);
  std::int64_t counted = 0;
  double bb = 0.0;
  for (const FrequencyClass& c : classes.rows) {
    // A class starts at a multiple of the width; only the first may start elsewhere, where the
    // shown range begins.
    EXPECT_EQ(c.first % 100 == 0 || &c == &classes.rows.front(), true) << c.first;
    counted += c.observed;
    bb += c.expected_bb;
  }
  // Grouping must neither lose nor double a unit at the borders of the classes; the sum of the
  // expected numbers checks the same for the other column.
  EXPECT_EQ(counted, units);
  EXPECT_NEAR(bb, 0.5 * 3001, 1e-9);
  EXPECT_EQ(classes.rows.front().first, 1000);
  EXPECT_EQ(classes.rows.back().last, 4000);
  const Figure figure = frequency_figure(r, context(true));
  const XmlTree tree = parse_xml(figure.svg);
  ASSERT_EQ(tree.error, "");
  EXPECT_EQ(figure.bars, static_cast<int>(classes.rows.size()));
  // The size of the markup should follow the number of classes and not the 3,001 values of x.
  EXPECT_LT(figure.svg.size(), 40000u);
  EXPECT_NE(figure.svg.find("per class of 100 x values"), std::string::npos);
  // few values of x stay one class each
  EXPECT_FALSE(frequency_classes(dogwood().table, 60).grouped);
}

TEST(profile_figure, takes_a_log_axis_for_a_skewed_interval_and_prints_its_ends) {
  struct Case { const char* what; double ml, low, high; bool log_axis; const char* low_text; const char* high_text; };
  // The ends of the first interval are a factor of 2 apart and those of the second a factor of
  // 108, where a linear axis would press the lower end against the left edge.
  const Case cases[] = {
      {"the dogwood plots' interval", 0.522211747833465, 0.367527316973441, 0.747137024419614, false, ">0.3675<", ">0.7471<"},
      {"an interval of [0.98, 106]", 8.0, 0.98, 106.0, true, ">0.98<", ">106<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetResult r = dogwood();
    r.theta_ml = c.ml;
    r.theta_ci_low = c.low;
    r.theta_ci_high = c.high;
    r.profile = {};
    r.profile.cutoff = chi_square_quantile(0.95, 1.0);
    // a profile quadratic in ln theta on each side, through both ends
    for (int i = 0; i <= 30; ++i) {
      // Evenly spaced in ln theta from a third of the lower end to three times the upper: for
      // [0.98, 106] from 0.327 to 318.
      const double theta = c.low / 3.0 * std::pow(3.0 * c.high * 3.0 / c.low, i / 30.0);
      // The ratio is 0 at the maximum and 1 at the interval's end on the same side, so the
      // deviance reaches the cut-off exactly at both ends.
      const double u = std::log(theta / c.ml) / std::log((theta < c.ml ? c.low : c.high) / c.ml);
      r.profile.theta.push_back(theta);
      r.profile.deviance.push_back(r.profile.cutoff * u * u);
    }
    const Figure figure = profile_figure(r, context(true));
    const XmlTree tree = parse_xml(figure.svg);
    ASSERT_EQ(tree.error, "") << figure.reason;
    EXPECT_EQ(figure.svg.find("theta (log scale)") != std::string::npos, c.log_axis);
    EXPECT_NE(figure.svg.find(c.low_text), std::string::npos);
    EXPECT_NE(figure.svg.find(c.high_text), std::string::npos);
    EXPECT_EQ(tree.count_in("line", "interval-ends"), 2);
    // on the log axis the lower end stands well inside the frame, not on its axis
    if (c.log_axis) {
      int left_end = -1;
      for (std::size_t i = 0; i < tree.elements.size() && left_end < 0; ++i) {
        const int parent = tree.elements[i].parent;
        // Stops at the first line found, so this relies on the lower end being drawn before the
        // upper.
        if (tree.elements[i].name == "line" && parent >= 0 && tree.attribute(parent, "class") == "interval-ends")
          left_end = static_cast<int>(i);
      }
      // The frame starts 64 units from the left; the end has to stand at least 40 further in.
      EXPECT_GT(std::stod(tree.attribute(left_end, "x1")), 64.0 + 40.0);
    }
  }
}

// The page's faults, each in its place: a rejected data set that read one unit, an infinite theta,
// a p-value below what double precision holds, a blank title, AIC beside ln L.
TEST(results_page, says_what_each_data_set_is_without_the_old_faults) {
  struct Case {
    const char* what;
    // A change to a fresh copy of the dogwood result, so that cases do not affect each other.
    void (*change)(DataSetResult&);
    std::vector<const char*> says;
    std::vector<const char*> never;
  };
  // The infinite theta is wanted in two spellings: "Inf" for readers in the text and "Infinity" in
  // data-v, since JavaScript's Number reads the second and makes NaN of the first.
  const Case cases[] = {
      {"rejected after one unit",
       [](DataSetResult& r) {
         r.status = FitStatus::rejected;
         r.units = 1;
         r.n_min.reset();
         r.n_max.reset();
         r.message = "x above n";
       },
       {"1 unit read.", "rejected"},
       {"1 units", "NA to NA"}},
      {"theta at infinity",
       [](DataSetResult& r) {
         r.status = FitStatus::theta_at_infinity;
         r.theta_ml = INFINITY;
         r.theta_ci_low = 24.08;
         r.theta_ci_high = INFINITY;
         // Given so that the page has a moment estimate to describe as being at its bound.
         r.theta_moment = 1e6;
         r.profile = {};
       },
       {"data-v=\"Infinity\"", "interval of theta is [24.08, Inf]", "at its bound 1e+06"},
       {"no profile of theta was computed", "data-v=\"Inf\""}},
      {"an underflowed p-value", [](DataSetResult& r) { r.lr_p_value = 0.0; }, {">&lt; 1e-300<", "p &lt; 1e-300"}, {}},
      {"a blank title", [](DataSetResult& r) { r.title = " "; }, {"<bdi>(untitled)</bdi>", "Set 3: <bdi>(untitled)</bdi>"}, {}},
      {"models apart from the estimates", [](DataSetResult& r) { r.aic_bb = 550.6; },
       {"<caption>Models</caption>", "<th scope=\"row\">beta-binomial</th><td>0.1527</td><td>-273.3</td><td>550.6</td>"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSetResult r = dogwood();
    c.change(r);
    std::string page;
    // The summary row and the section go into one string, so a wanted phrase may stand in either,
    // while an unwanted one must be in neither.
    append_summary_row(page, 1, 1, r);
    append_section(page, 1, 1, false, r, {frequency_figure(r, context(false)), profile_figure(r, context(false))});
    for (const char* text : c.says) EXPECT_NE(page.find(text), std::string::npos) << text;
    for (const char* text : c.never) EXPECT_EQ(page.find(text), std::string::npos) << text;
  }
}

// ---- Hostile titles, in figures, files and the page.

TEST(hostile_titles, are_escaped_and_stay_inside_the_figure) {
  const std::string titles[] = {
      "<script>alert('x')</script>", "Ash & elm \"plots\" 'B' </svg>", "Fl\xC3\xA4" "che \xE6\xA4\x8D\xE7\x89\xA9 \xF0\x9F\x8C\xB1",
      std::string(72, 'W'), "broken \xC3 byte \xFF",
      // a right-to-left override that would reverse what follows it, and a blank title
      "\xE2\x80\xAE" "reversed", "   ",
  };
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    DataSetResult r = dogwood();
    r.title = title;
    // The text as the page should show it, after a blank title has been replaced and broken bytes
    // have been mended.
    const std::string shown = valid_utf8(shown_title(title));
    for (const Figure& figure : {frequency_figure(r, context(true)), profile_figure(r, context(true))}) {
      const XmlTree tree = parse_xml(figure.svg);
      ASSERT_EQ(tree.error, "") << figure.svg.substr(0, 600);
      EXPECT_EQ(tree.count("script"), 0);
      // the full title is the figure's accessible name; the drawn one fits the width
      EXPECT_EQ(tree.elements[1].name, "title");
      // the heading isolated (U+2068 ... U+2069), so that an override in the title ends with it
      EXPECT_EQ(tree.elements[1].text.rfind(isolated("3. " + shown) + ": ", 0), 0u) << tree.elements[1].text;
      for (const Element& element : tree.elements) {
        // The heading is the text with a font-weight; axis titles and labels have none.
        if (element.name != "text" || element.attributes.count("font-weight") == 0) continue;
        EXPECT_LE(std::stod(element.attributes.at("x")) + text_width(element.text, title_font_size), figure_width);
        // isolated("") consists of the two marks alone, three bytes each, so its first half is the
        // opening mark and its second half the closing one. Only five bytes of the title are
        // compared because a long title is shortened in the drawing; the closing mark has to
        // follow the ellipsis.
        EXPECT_EQ(element.text.rfind(isolated("").substr(0, 3) + "3. " + shown.substr(0, 5), 0), 0u);
        EXPECT_EQ(element.text.substr(element.text.size() - 3), isolated("").substr(3));
      }
    }
    std::string page;
    append_summary_row(page, 1, 1, r);
    append_section(page, 1, 1, false, r, {frequency_figure(r, context(false))});
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // every title on the page in its own isolate
    EXPECT_NE(page.find("<bdi>" + escaped(shown) + "</bdi></a>"), std::string::npos);
    EXPECT_NE(page.find("Set 3: <bdi>" + escaped(shown) + "</bdi></h2>"), std::string::npos);
    EXPECT_EQ(page.find("</svg>\n<figcaption>") != std::string::npos, true);
  }
}

TEST(figure_writer, writes_every_figure_file_and_the_page_whole) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "figure_writer_test";
  // The folder may still hold the files of an earlier run, which would spoil the listing below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string page = (folder / "page.html").string();
  FigureWriter writer(writer_options(page, (folder / "svg").string()));

  DataSetResult first = dogwood();
  first.title = "Dogwood anthracnose 1990 <plots> & \"trees\"";
  VaryingFixture second = varying(80);
  // The same file name as the first data set and a higher set number, so both belong to file 1.
  // The third has another name and starts again at set 1, which is how the writer sees a new file
  // when begin_file is not called.
  second.result.file = "dogwood.csv";
  second.result.set_number = 4;
  DataSetResult third = dogwood();
  third.file = "other.dat";
  third.set_number = 1;
  third.status = FitStatus::rejected;
  third.message = "x above n";
  // An empty DataSet is enough for this one: its units are all of size 10, so the size figure does
  // not apply, and the other two are drawn from the result alone.
  writer.add(DataSet{}, first);
  writer.add(second.data, second.result);
  writer.add(DataSet{}, third);
  EXPECT_FALSE(std::filesystem::exists(page));  // nothing in place before the end
  std::string error;
  ASSERT_TRUE(writer.finish(error)) << error;

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "svg")) names.push_back(entry.path().filename());
  // A directory is listed in no particular order.
  std::sort(names.begin(), names.end());
  // The rejected data set leaves no files, and the varying one has no profile but a size figure.
  // The names carry no place of a file in front, unlike those of the PNG and PDF test below, which
  // lists two input files in its options.
  const std::vector<std::string> expected = {
      "003-dogwood-anthracnose-1990-plots-trees-frequencies.svg", "003-dogwood-anthracnose-1990-plots-trees-profile.svg",
      "004-varying-sizes-frequencies.svg", "004-varying-sizes-sizes.svg"};
  EXPECT_EQ(names, expected);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string markup = read_file(folder / "svg" / name);
    EXPECT_EQ(markup.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_EQ(parse_xml(markup).error, "");
  }
  // the page alone in its folder: no temporary file left
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) beside.push_back(entry.path().filename());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"page.html", "svg"}));
  const std::string html = read_file(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  // The page loads nothing from elsewhere, and the SVG inside it does without the namespace
  // address that a standalone file needs.
  EXPECT_EQ(html.find("http"), std::string::npos);
  // The anchor counts data sets on the page and not set numbers: set-3 is the third one added,
  // whose own number is 1 in file 2.
  EXPECT_NE(html.find("<a href=\"#set-3\">"), std::string::npos);
  EXPECT_NE(html.find("<section class=\"data-set\" id=\"set-3\" aria-labelledby=\"set-3-heading\">"), std::string::npos);
  EXPECT_NE(html.find("rejected: x above n"), std::string::npos);
  EXPECT_NE(html.find("<ol><li><code>dogwood.csv</code></li><li><code>other.dat</code></li></ol>"), std::string::npos);
  // the file's place in the summary and in the headings
  EXPECT_NE(html.find("<h2 id=\"set-3-heading\">File 2, set 1: "), std::string::npos);
  // the landmarks: header, navigation, main; the summary's head has no empty cell
  for (const char* landmark : {"<header>", "<nav aria-label=\"Contents\">", "<main id=\"main\">", "</main>"}) {
    EXPECT_NE(html.find(landmark), std::string::npos) << landmark;
  }
  EXPECT_EQ(html.find("<th></th>"), std::string::npos);
  EXPECT_EQ(html.find("<th scope=\"col\"></th>"), std::string::npos);
  // all but the sorting script, which says isNaN
  expect_clean_markup(html.substr(0, html.find("<script>")));
}

TEST(figure_writer, every_svg_file_of_a_run_parses_and_has_a_bar_per_observed_class) {
  // the program's own run over classic files of every layout, generation mode, varying sizes and CSVs
  const std::vector<std::string> files = {
      QUILLMERE_SOURCE_DIR "/examples/plant_disease/data.dat", QUILLMERE_SOURCE_DIR "/examples/three_layouts/data.dat",
      QUILLMERE_SOURCE_DIR "/examples/varying_sizes/data.dat",
      QUILLMERE_SOURCE_DIR "/src/fittool/testdata/reference/carrots.csv",
      QUILLMERE_SOURCE_DIR "/src/fittool/testdata/reference/prinia.csv"};
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "every_svg_file_of_a_run";
  std::filesystem::remove_all(folder);
  RunOptions options;
  // No page is asked for here, only the SVG folder and the results table.
  options.files = files;
  options.svg_dir = (folder / "svg").string();
  options.output = (folder / "results.csv").string();
  std::filesystem::create_directories(folder);
  EXPECT_EQ(run(options, Streams{}), exit_analysed);

  std::size_t expected_files = 0;
  std::size_t wide = 0;
  for (std::size_t place = 0; place < files.size(); ++place) {
    // Reads the inputs a second time, apart from the run, to work out what each figure should
    // show. An ASSERT that fails in the callback ends it for that data set only, and the reading
    // goes on.
    read_data_sets(files[place], files[place], ReadOptions{}, [&](DataSet&& data) {
      const std::string frequencies =
          FigureWriter::figure_file_name(static_cast<int>(place + 1), static_cast<int>(files.size()), data.set_number, 3,
                                         data.title, "frequencies");
      SCOPED_TRACE(frequencies);
      const XmlTree tree = parse_xml(read_file(folder / "svg" / frequencies));
      ASSERT_EQ(tree.error, "");
      // a bar for every x observed, markers for both distributions at every x shown; for sizes
      // that vary widely, a bar for every class of x/n observed and markers at all eleven
      std::int32_t n_min = 0;
      std::int32_t n_max = 0;
      for (const UnitRow& row : data.rows) {
        // 0 stands for no row seen yet, since a plain minimum would stay at 0.
        n_min = n_min == 0 ? row.n : std::min(n_min, row.n);
        n_max = std::max(n_max, row.n);
      }
      // Has to choose as the figure itself does between classes of x and classes of x/n, or the
      // counts below compare different things. Generated data have no observed sizes to go by.
      const bool by_proportion = !data.generation && sizes_vary_widely(n_min, n_max);
      std::set<std::size_t> observed;
      for (const UnitRow& row : data.rows) {
        observed.insert(by_proportion ? proportion_class(row.x, row.n) : static_cast<std::size_t>(row.x));
      }
      EXPECT_EQ(tree.count_in("rect", "bars"), static_cast<int>(observed.size()));
      EXPECT_EQ(tree.count_in("circle", "markers bb"), tree.count_in("rect", "markers binomial"));
      if (by_proportion) {
        EXPECT_EQ(tree.count_in("circle", "markers bb"), static_cast<int>(proportion_class_count));
        ++wide;
      } else {
        // At least the span from the smallest to the largest x observed: 0 and 9 observed mean ten
        // markers or more, since values of x expected but not observed may be shown as well. With
        // nothing observed, one marker is the least.
        EXPECT_GE(tree.count_in("circle", "markers bb"),
                  observed.empty() ? 1 : static_cast<int>(*observed.rbegin() - *observed.begin() + 1));
      }
      ++expected_files;
    });
  }
  std::size_t parsed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "svg")) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string markup = read_file(entry.path());
    EXPECT_EQ(parse_xml(markup).error, "");
    expect_clean_markup(markup);
    ++parsed;
  }
  // the profile for every data set with two parameters fitted, x/n against n for the varying ones
  EXPECT_GT(parsed, expected_files);
  EXPECT_GT(wide, 0u);  // the files have sizes that vary widely too
}

TEST(figure_options, on_the_command_line) {
  struct Case {
    std::vector<std::string> arguments;
    int status;  // -1: the run goes on
    const char* says;
  };
  // Both ways of giving a value, after a space and after an equals sign, are in the first case.
  // The others are refused before anything is opened, so the files they name need not exist.
  const Case cases[] = {
      {{"--html", "page.html", "--svg=figures", "a.csv"}, -1, ""},
      {{"--html", "-", "a.csv"}, exit_usage, "--html writes a file, not standard output"},
      {{"--svg", "-", "a.csv"}, exit_usage, "--svg names a folder"},
      {{"--output", "r.html", "--html", "r.html", "a.csv"}, exit_usage, "--output and --html both name r.html"},
      {{"--html", "a.csv", "a.csv"}, exit_usage, "--html names the input file a.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<const char*> argv = {"quillmere-fit"};
    for (const std::string& a : c.arguments) argv.push_back(a.c_str());
    RunOptions options;
    std::string out;
    std::string err;
    const std::optional<int> status = parse_command_line(static_cast<int>(argv.size()), argv.data(), options, out, err);
    // The value -1 stands for the absence of a status, so one comparison serves both outcomes.
    EXPECT_EQ(status.value_or(-1), c.status) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (!status) {
      EXPECT_EQ(options.html, "page.html");
      EXPECT_EQ(options.svg_dir, "figures");
    }
  }
}

TEST(figure_writer, leaves_no_page_when_an_input_has_errors_or_the_folder_cannot_be_made) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "figures_not_written";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string good = (folder / "good.csv").string();
  const std::string bad = (folder / "bad.csv").string();
  // The stream is a temporary that closes at the end of the statement, so the contents are on disk
  // before the program reads them.
  std::ofstream(good) << "n,x\n10,2\n10,3\n10,0\n";
  // x is above n, which makes the input an error.
  std::ofstream(bad) << "n,x\n10,12\n";
  // An ordinary file where a folder is expected: a folder cannot be made below it, whatever the
  // permissions of the user who runs the test.
  std::ofstream(folder / "a file") << "not a folder";
  struct Case {
    std::vector<std::string> files;
    std::string svg_dir;
    const char* says;
  };
  const Case cases[] = {
      {{good, bad}, "", "page.html not written: an input file had errors"},
      {{good}, (folder / "a file" / "svg").string(), "cannot make the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    RunOptions options;
    options.files = c.files;
    options.html = (folder / "page.html").string();
    options.svg_dir = c.svg_dir;
    options.output = (folder / "results.csv").string();
    const std::string messages = (folder / "stderr").string();
    // The run writes to file descriptors, so its messages are caught in a real file and read back
    // after it is closed.
    const int error = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(run(options, Streams{STDIN_FILENO, STDOUT_FILENO, error}), exit_not_analysed);
    ::close(error);
    EXPECT_NE(read_file(messages).find(c.says), std::string::npos) << read_file(messages);
    EXPECT_FALSE(std::filesystem::exists(folder / "page.html"));
    // nothing but the inputs and the messages in the folder: no temporary file left
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // results.csv is not on the list, so the results table must be absent after these runs as
      // well as the page.
      EXPECT_TRUE(name == "good.csv" || name == "bad.csv" || name == "a file" || name == "stderr") << name;
    }
  }
}

TEST(figure_writer, names_files_so_that_they_sort_in_the_order_of_the_run) {
  struct Case { int place; int files; std::int64_t set; int digits; std::string title; const char* expected; };
  // Set numbers get three digits even where fewer are asked for: 3 with a width of 1 gives 003. In
  // the title, runs of other characters become one hyphen and those at the ends go, so
  // "../../etc/passwd" turns into etc-passwd and the name cannot lead out of the folder. A title
  // without letters or digits of ASCII becomes data-set, and a very long one is cut.
  const Case cases[] = {
      {1, 1, 3, 1, "Dogwood anthracnose 1990", "003-dogwood-anthracnose-1990-profile.svg"},
      {2, 2, 12, 2, "  <Tobacco> viruses!! ", "2-012-tobacco-viruses-profile.svg"},
      {1, 2, 12, 2, "Tobacco", "1-012-tobacco-profile.svg"},
      // twelve files and a file of 1,234 data sets: 02 before 10, 0999 before 1000
      {2, 12, 999, 4, "a", "02-0999-a-profile.svg"},
      {10, 12, 1000, 4, "a", "10-1000-a-profile.svg"},
      {1, 1, 1234, 4, "\xE6\xA4\x8D\xE7\x89\xA9", "1234-data-set-profile.svg"},
      {1, 1, 7, 1, std::string(72, 'W'), "007-wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww-profile.svg"},
      {1, 1, 8, 1, "../../etc/passwd", "008-etc-passwd-profile.svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(FigureWriter::figure_file_name(c.place, c.files, c.set, c.digits, c.title, "profile"), c.expected);
  }
}

// ---- Sizes for a journal, PNG and PDF.

// The text size of an element: its own font-size or the nearest ancestor's.
double font_size_of(const XmlTree& tree, int index) {
  // Goes up the tree by the parent indexes until an element sets a size. The result is in the
  // units of the viewBox and not in points.
  for (int at = index; at >= 0; at = tree.elements[static_cast<std::size_t>(at)].parent) {
    const std::string size = tree.attribute(at, "font-size");
    if (!size.empty()) return std::stod(size);
  }
  return 16.0;  // the SVG default, which no figure should rely on
}

// A length of the root's width or height in points: "85mm", or pixels of 96 to the inch.
double length_in_points(const std::string& length) {
  // stod stops at the first character that is not part of a number, so "85mm" reads as 85. That is
  // 85 * 72 / 25.4 = 240.9 points, while "640" is in pixels and gives 640 * 72 / 96 = 480.
  const double value = std::stod(length);
  if (length.size() > 2 && length.substr(length.size() - 2) == "mm") return value * 72.0 / 25.4;
  return value * 72.0 / 96.0;
}

namespace overview_fixture {

// Data sets as the overview takes them: four with both variances above 0 (the law's), one with p = 0,
// one rejected, and one whose theta runs to infinity (no forest row of theta).
std::vector<OverviewEntry> entries() {
  std::vector<OverviewEntry> all;
  const auto add = [&](double p, double var_observed, double var_binomial, double theta, double high, double lr) {
    OverviewEntry e;
    // Taken before the entry is stored, so ordinals run from 1 to 7 and match the "#set-N" links
    // that the tests expect.
    e.ordinal = static_cast<long long>(all.size()) + 1;
    e.set_number = e.ordinal;
    e.title = "Field <" + std::to_string(e.ordinal) + "> & co";
    e.status = FitStatus::converged;
    e.p_ml = e.p_binomial = p;
    e.p_ci_low = p / 2.0;
    // Held at 1, as 2 * 0.6 would lie outside the range of a proportion.
    e.p_ci_high = std::min(1.0, 2.0 * p);
    e.theta_ml = theta;
    e.theta_ci_low = 0.0;
    e.theta_ci_high = high;
    e.lr_p_value = lr;
    e.var_observed = var_observed;
    e.var_binomial = var_binomial;
    all.push_back(e);
  };
  // The entries with p between 0 and 1 and both variances above 0 are numbers 1, 2, 4, 6 and 7,
  // which are the five points of the power law. Number 2 has a finite theta with an upper end at
  // infinity, and number 7 has no finite theta at all.
  add(0.05, 0.009, 0.0047, 0.1, 0.3, 0.01);
  add(0.2, 0.05, 0.016, 0.3, std::numeric_limits<double>::infinity(), 1e-8);
  add(0.0, 0.0, 0.0, 0.0, 0.5, 1.0);
  add(0.4, 0.06, 0.024, 0.2, 0.6, 0.2);
  add(not_available, not_available, not_available, not_available, not_available, not_available);
  add(0.6, 0.08, 0.024, 0.4, 0.9, 0.003);
  add(0.3, 0.5, 0.021, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0.0);
  // The fifth entry; add marks each one as converged, so the rejection is set afterwards.
  all[4].status = FitStatus::rejected;
  return all;
}

PowerLawFit law(const std::vector<OverviewEntry>& all) {
  std::vector<PowerLawPoint> points;
  // All entries are passed on, also those that cannot stand on log axes; fit_power_law leaves
  // these out, as its data_sets of 5 from 7 entries shows.
  for (const OverviewEntry& e : all) points.push_back({"f.csv", e.set_number, e.title, e.p_binomial, e.var_observed, e.var_binomial});
  return fit_power_law(points, 0.95);
}

}  // namespace overview_fixture

// A model of two p coefficients and theta's intercept, whose interval's lower end is never reached,
// over three rows in two cells.
std::shared_ptr<const RegressionResult> seed_model() {
  // The numbers are set by hand and not fitted. Theta's intercept is on the log scale, exp(-4.38)
  // = 0.0125, which is what cell_theta holds for both cells. Its lower end of minus infinity is
  // the one that should be drawn as an arrowhead.
  auto m = std::make_shared<RegressionResult>();
  m->p_model = "seed * extract";
  m->theta_model = "1";
  m->status = FitStatus::converged;
  m->ci_level = 0.95;
  m->coefficients = {{"p", "(Intercept)", "(Intercept)", "", -0.44, 0.22, -2.0, 0.04, -0.91, -0.02},
                     {"p", "seedB", "seed", "B", 0.52, 0.3, 1.7, 0.08, -0.08, 1.12},
                     {"theta", "(Intercept)", "(Intercept)", "", -4.38, 0.93, -4.7, 2e-6,
                      -std::numeric_limits<double>::infinity(), -2.96}};
  m->term_tests = {{"p", "seed", 1, 4.13, 0.042, 0.05}};
  m->rows = {{10, 39, 1}, {23, 62, 1}, {8, 16, 1}};
  m->lines = {2, 3, 4};
  // One entry for each row, an index into cell_p and cell_theta: the first two rows share cell 0
  // and the third is in cell 1.
  m->row_cell = {0, 0, 1};
  m->cell_p = {0.37, 0.5};
  m->cell_theta = {0.0125, 0.0125};
  return m;
}

TEST(figure_look, every_text_is_at_least_the_asked_size_at_the_asked_width) {
  struct Case { double width_pt; bool mm; double font_pt; const char* shown_width; };
  // Widths are in points with the text expected in the root's width attribute: millimetres keep
  // their unit, and other widths are pixels at 96 to the inch, so 480 points are 640.
  const Case cases[] = {
      {85.0 * 72.0 / 25.4, true, 7.0, "85mm"},   // one journal column
      {180.0 * 72.0 / 25.4, true, 8.0, "180mm"}, // a whole page's width
      {480.0, false, 9.0, "640"},                // the default, 640 pixels
      {600.0, false, 6.0, "800"},
  };
  const VaryingFixture sizes = varying(200);
  const std::vector<OverviewEntry> entries = overview_fixture::entries();
  const PowerLawFit law = overview_fixture::law(entries);
  const std::vector<double> grid{0.01, 0.05, 0.2};
  const std::vector<double> cvs{0.1, 0.2, 0.3};
  const SampleSizes sample = sample_sizes(law, 0.1, 3, std::vector<std::int64_t>{6}, grid, cvs);
  const ModelOnPage model{"seeds.csv", 1, "seeds", seed_model()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown_width);
    FigureContext look = figure_look(c.width_pt, c.mm, c.font_pt);
    look.standalone = true;
    look.ordinal = 1;
    // One figure of each kind, with the forest figure once for theta and once for p, so that a new
    // kind should be added to this list.
    for (const Figure& figure :
         {frequency_figure(dogwood(), look), profile_figure(dogwood(), look), size_figure(sizes.data, sizes.result, look),
          power_law_figure(entries, law, look), forest_figure(entries, ForestParameter::theta, look),
          forest_figure(entries, ForestParameter::p, look), sample_size_figure(sample, law, grid, cvs, look),
          coefficient_figure(model, look), fitted_figure(model, look)}) {
      SCOPED_TRACE(figure.kind);
      const XmlTree tree = parse_xml(figure.svg);
      ASSERT_EQ(tree.error, "");
      EXPECT_EQ(tree.attribute(0, "width"), c.shown_width);
      // The viewBox reads "0 0 WIDTH HEIGHT": four characters are skipped to reach the width, and
      // the height is what follows the last space.
      const double viewbox_width = std::stod(tree.attribute(0, "viewBox").substr(4));
      // How large one unit of the drawing is when printed. At 85 mm and 7 points a unit is 7/12
      // point, so the viewBox is about 413 units wide.
      const double points_per_unit = length_in_points(tree.attribute(0, "width")) / viewbox_width;
      EXPECT_NEAR(points_per_unit * viewbox_width, c.width_pt, 0.1);
      // the height keeps the viewBox's shape
      const std::string viewbox = tree.attribute(0, "viewBox");
      const double viewbox_height = std::stod(viewbox.substr(viewbox.rfind(' ')));
      EXPECT_NEAR(length_in_points(tree.attribute(0, "height")) / viewbox_height, points_per_unit, 0.01 * points_per_unit);
      int texts = 0;
      for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        if (tree.elements[i].name != "text") continue;
        ++texts;
        // For example, a text of 12 units at 7/12 point each prints at exactly 7 points; the tiny
        // allowance is for rounding in that product.
        const double points = font_size_of(tree, static_cast<int>(i)) * points_per_unit;
        EXPECT_GE(points, c.font_pt - 1e-9) << tree.elements[i].text;
        // and inside the figure
        EXPECT_GE(std::stod(tree.attribute(static_cast<int>(i), "x")), 0.0) << tree.elements[i].text;
        EXPECT_LE(std::stod(tree.attribute(static_cast<int>(i), "x")), viewbox_width) << tree.elements[i].text;
      }
      // Keeps the loop from passing on a figure without text.
      EXPECT_GT(texts, 10);
      // a white background under everything
      EXPECT_EQ(tree.attribute(3, "class"), "background");
      EXPECT_EQ(tree.attribute(3, "fill"), "#FFFFFF");
    }
  }
}

TEST(figure_look, names_what_units_and_observations_are_and_leaves_out_the_heading) {
  FigureContext look;
  look.standalone = true;
  look.titles = false;
  look.unit_name = "plot";
  // Singular and plural separated by a slash, for words that do not simply take an s; "plot" above
  // is given alone and becomes "plots".
  look.observation_name = "leaf/leaves";
  const VaryingFixture sizes = varying(50);
  const Figure frequencies = frequency_figure(dogwood(), look);
  const Figure by_size = size_figure(sizes.data, sizes.result, look);
  EXPECT_NE(frequencies.svg.find(">x, affected leaves in a plot</text>"), std::string::npos);
  EXPECT_NE(frequencies.svg.find(">Number of plots</text>"), std::string::npos);
  EXPECT_NE(by_size.svg.find(">n, leaves in a plot</text>"), std::string::npos);
  EXPECT_NE(by_size.svg.find(">Plots, x/n (area: plots)</text>"), std::string::npos);
  const std::vector<OverviewEntry> entries = overview_fixture::entries();
  const Figure power_law = power_law_figure(entries, overview_fixture::law(entries), look);
  const Figure coefficients = coefficient_figure(ModelOnPage{"seeds.csv", 1, "seeds", seed_model()}, look);
  // Changed after the other figures were drawn, so that only this last one has a heading, as proof
  // that the missing font-weight below is due to the option.
  look.titles = true;
  const std::string titled = coefficient_figure(ModelOnPage{"seeds.csv", 1, "seeds", seed_model()}, look).svg;
  EXPECT_NE(titled.find("font-weight=\"bold\">\u20681. seeds\u2069</text>"), std::string::npos) << titled;
  for (const Figure* figure : {&frequencies, &by_size, &power_law, &coefficients}) {
    EXPECT_EQ(figure->svg.find("font-weight"), std::string::npos);  // no heading line
    EXPECT_NE(figure->svg.find("<title>"), std::string::npos);      // but still a name
  }
}

// The width and height of a PNG, from its header.
std::pair<int, int> png_size(const std::string& png, std::string& error) {
  // Reads through libpng's simplified interface, which wants the structure zeroed and its version
  // set before the first call. A file that is not a PNG gives 0 by 0 and libpng's message in
  // error.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    error = image.message;
    return {0, 0};
  }
  // Three bytes a pixel, so the first three bytes of the buffer are the top left corner.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) error = image.message;
  // the corner is the white background
  if (pixels.size() >= 3 && !(pixels[0] == 255 && pixels[1] == 255 && pixels[2] == 255)) error = "the corner is not white";
  return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

TEST(figure_files, png_and_pdf_decode_at_the_figure_size_with_their_fonts_embedded) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "figure_files_png_pdf";
  std::filesystem::remove_all(folder);
  // Neither a page nor an SVG folder, so the PNG and PDF files must not depend on either being
  // asked for.
  FigureOptions options = writer_options("", "");
  options.png_dir = (folder / "png").string();
  options.pdf_dir = (folder / "pdf").string();
  options.png_resolution = 300.0;
  options.look = figure_look(85.0 * 72.0 / 25.4, true, 7.0);
  // Two names put the file's place in front of the file names, "1-" and "2-".
  options.run.files = {"dogwood.csv", "sizes.csv"};
  FigureWriter writer(options);
  VaryingFixture sizes = varying(60);
  sizes.result.file = "sizes.csv";
  writer.add(DataSet{}, dogwood());
  writer.add(sizes.data, sizes.result);
  std::string error;
  ASSERT_TRUE(writer.finish(error)) << error;
  // 85 mm at 300 dpi is 1004 pixels; the height is the figure's, 320 units of 7/12 pt
  const int width = static_cast<int>(std::lround(85.0 / 25.4 * 300.0));
  // 320 * 7 / 12 = 186.67 points, which is 777.8 and so 778 pixels at 300 to the inch.
  const int height = static_cast<int>(std::lround(320.0 * 7.0 / 12.0 / 72.0 * 300.0));
  const char* const kinds[] = {"1-003-dogwood-anthracnose-1990-frequencies", "1-003-dogwood-anthracnose-1990-profile",
                               "2-001-varying-sizes-frequencies", "2-001-varying-sizes-sizes"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    std::string decode_error;
    const auto [w, h] = png_size(read_file(folder / "png" / (std::string(kind) + ".png")), decode_error);
    EXPECT_EQ(decode_error, "");
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    const std::string pdf = read_file(folder / "pdf" / (std::string(kind) + ".pdf"));
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // one page of the figure's size in points
    const std::size_t box = pdf.find("/MediaBox [ 0 0 ");
    ASSERT_NE(box, std::string::npos);
    // 16 is the length of the text searched for, so reading starts at the page's width. About
    // 240.94 and 186.67 points are expected.
    std::istringstream numbers(pdf.substr(box + 16, 40));
    double page_width = 0.0;
    double page_height = 0.0;
    numbers >> page_width >> page_height;
    EXPECT_NEAR(page_width, 85.0 * 72.0 / 25.4, 0.02);
    EXPECT_NEAR(page_height, 320.0 * 7.0 / 12.0, 0.02);
    // every font it uses embedded: each descriptor with its font file
    std::size_t descriptors = 0;
    std::size_t font_files = 0;
    const std::string descriptor = "/Type /FontDescriptor";
    // Counts in the raw bytes of the file, which works as long as the PDF's dictionaries are not
    // stored compressed. Searching for "/FontFile" also finds the numbered forms such as
    // /FontFile2.
    for (std::size_t at = pdf.find(descriptor); at != std::string::npos; at = pdf.find(descriptor, at + 1)) {
      ++descriptors;
    }
    for (std::size_t at = pdf.find("/FontFile"); at != std::string::npos; at = pdf.find("/FontFile", at + 1)) ++font_files;
    EXPECT_GT(descriptors, 0u);
    EXPECT_EQ(font_files, descriptors);
  }
  // the text is text: pdftotext (poppler-utils) finds the legend and the axis title
  if (::access("/usr/bin/pdftotext", X_OK) == 0) {
    const std::string pdf = (folder / "pdf" / "1-003-dogwood-anthracnose-1990-frequencies.pdf").string();
    const std::string text = (folder / "frequencies.txt").string();
    ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + text + "'").c_str()), 0);
    const std::string words = read_file(text);
    EXPECT_NE(words.find("Beta-binomial"), std::string::npos) << words;
    EXPECT_NE(words.find("x, affected observations in a unit"), std::string::npos) << words;
  }
}

// The README's example figures are the program's: its commands (the README's, with the folders and
// the inputs made absolute) make them again; the SVG byte for byte, the PNG to the same size and,
// but for a few pixels of font rendering, the same pixels.
TEST(figure_examples, are_what_the_program_makes) {
  const std::filesystem::path examples = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "examples" / "figures" / "journal";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "figure_examples";
  std::filesystem::remove_all(folder);
  const std::string out = folder.string();
  const std::string input = QUILLMERE_SOURCE_DIR "/examples/fit_tool_dogwood_csv/dogwood_anthracnose_1990.csv";
  const std::vector<std::string> arguments = {
      "quillmere-fit", "--svg", out, "--png", out, "--figure-width=85mm", "--png-resolution=150", "--font-size=7",
      "--no-figure-titles", "--unit-name=plot", "--observation-name=tree", "-o", "/dev/null", input};
  // The results table goes to /dev/null, as only the figures matter here.
  ASSERT_NO_FATAL_FAILURE(run_analysed(arguments));
  std::size_t compared = 0;
  // Goes through the kept files and not the made ones: a kept file the program no longer makes
  // reads as empty and fails, while an additional made file passes unnoticed.
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string made = read_file(folder / name);
    const std::string kept = read_file(entry.path());
    ASSERT_FALSE(made.empty());
    if (entry.path().extension() == ".svg") {
      // Compared as a truth value so that a failure does not print both files in full.
      EXPECT_TRUE(made == kept);
    } else {
      // Decodes to RGB and returns an empty vector on any error, which the check on the first
      // image then reports.
      const auto pixels = [](const std::string& png, png_image& image) {
        image = png_image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<unsigned char> rgb;
        if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return rgb;
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) rgb.clear();
        return rgb;
      };
      png_image made_image;
      png_image kept_image;
      const std::vector<unsigned char> a = pixels(made, made_image);
      const std::vector<unsigned char> b = pixels(kept, kept_image);
      ASSERT_FALSE(a.empty());
      // Has to stop the test, because the loop below reads both buffers by the same index. With
      // equal widths as well, the heights are equal too.
      ASSERT_EQ(a.size(), b.size());
      EXPECT_EQ(made_image.width, kept_image.width);
      std::size_t differ = 0;
      // Steps by pixel and not by byte, so a pixel counts once however many of its channels
      // differ.
      for (std::size_t i = 0; i < a.size(); i += 3) differ += (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ? 1 : 0;
      // One pixel in a hundred may differ: an image of 500 by 400 has 200,000 pixels, of which
      // 2,000 may.
      EXPECT_LE(differ, a.size() / 3 / 100) << differ << " pixels differ";
    }
    ++compared;
  }
  // Without this count, an empty or renamed examples folder would pass, as the loop would compare
  // nothing.
  EXPECT_EQ(compared, 4u);

  // the three figures of the README's first command: its two files, each SVG byte for byte
  const std::filesystem::path first = folder / "readme";
  RunOptions readme;
  readme.files = {QUILLMERE_SOURCE_DIR "/examples/fit_tool_dogwood_csv/dogwood_anthracnose_1990.csv",
                  QUILLMERE_SOURCE_DIR "/src/fittool/testdata/reference/carrots.csv"};
  readme.svg_dir = first.string();
  readme.output = (folder / "results.csv").string();
  ASSERT_EQ(run(readme, Streams{}), exit_analysed);
  std::size_t shown = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples.parent_path())) {
    // The folder also holds subfolders with the other examples; the listing does not go down into
    // them, and this line passes over their entries.
    if (entry.path().extension() != ".svg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(read_file(first / entry.path().filename()) == read_file(entry.path()));
    ++shown;
  }
  EXPECT_EQ(shown, 3u);
}

TEST(figure_writer, a_page_that_cannot_be_written_is_an_error_naming_it) {
  // A figure folder is made when it is missing, but the page's folder is not. The writer still
  // accepts data sets, and finish is where the failure is reported.
  const std::string page = std::string(testing::TempDir()) + "/no such folder/page.html";
  FigureWriter writer(writer_options(page, ""));
  writer.add(DataSet{}, dogwood());
  std::string error;
  EXPECT_FALSE(writer.finish(error));
  EXPECT_NE(error.find(page), std::string::npos) << error;
}


// ---- The overview across data sets.


TEST(overview_figures, parse_and_carry_a_marker_per_data_set_they_show) {
  const std::vector<OverviewEntry> all = overview_fixture::entries();
  const PowerLawFit fit = overview_fixture::law(all);
  ASSERT_EQ(fit.data_sets, 5);
  for (const bool standalone : {true, false}) {
    // Standalone files and figures on the page share their drawing but differ in what surrounds
    // it: only on the page do markers carry links, and there the role is group instead of img, so
    // that the links inside stay reachable.
    SCOPED_TRACE(standalone ? "standalone" : "inline");
    FigureContext context;
    context.standalone = standalone;
    const Figure power = power_law_figure(all, fit, context);
    const XmlTree law_tree = parse_xml(power.svg);
    ASSERT_EQ(law_tree.error, "") << power.svg;
    EXPECT_EQ(power.markers, 5);
    EXPECT_EQ(law_tree.count_in("circle", "point"), 5);
    EXPECT_EQ(law_tree.attribute(0, "role"), standalone ? "img" : "group");
    // inline, each marker leads to its data set's section; the rejected and the p = 0 have none
    std::set<std::string> links;
    for (std::size_t i = 0; i < law_tree.elements.size(); ++i) {
      if (law_tree.elements[i].name == "a") links.insert(law_tree.attribute(static_cast<int>(i), "href"));
    }
    const std::set<std::string> sections{"#set-1", "#set-2", "#set-4", "#set-6", "#set-7"};
    EXPECT_EQ(links, standalone ? std::set<std::string>() : sections);
    EXPECT_EQ(law_tree.count("title"), 6);  // the figure's and one per marker
    EXPECT_EQ(law_tree.count("desc"), 1);

    const Figure theta = forest_figure(all, ForestParameter::theta, context);
    const XmlTree theta_tree = parse_xml(theta.svg);
    ASSERT_EQ(theta_tree.error, "");
    // every finite theta has a row, the one at infinity none; an upper end never reached, and one beyond
    // the axis (which holds nine in ten of the upper ends: 0.9 is beyond 0.6), are arrows
    EXPECT_EQ(theta.markers, 5);
    EXPECT_EQ(theta_tree.count_in("g", "forest-rows"), 5);
    // One for entry 2, whose upper end is infinite, and one for entry 6, whose 0.9 lies beyond the
    // axis. Both are still counted as rows.
    EXPECT_EQ(theta_tree.count_in("polygon", "row"), 2);
    const Figure p = forest_figure(all, ForestParameter::p, context);
    EXPECT_EQ(parse_xml(p.svg).error, "");
    // All but the rejected one: p = 0 and the entry with an infinite theta have an estimate of p
    // to show.
    EXPECT_EQ(p.markers, 6);
  }
  // no data set on the log axes: a reason, not an empty frame
  const std::vector<OverviewEntry> none(all.begin() + 2, all.begin() + 3);
  const Figure empty = power_law_figure(none, overview_fixture::law(none), FigureContext{});
  EXPECT_TRUE(empty.svg.empty());
  EXPECT_EQ(empty.reason, "no data set has 0 < p < 1 and V_obs > 0");
}

TEST(overview_figures, a_forest_of_500_data_sets_keeps_rows_the_page_can_sort_and_find) {
  std::vector<OverviewEntry> many;
  for (int i = 0; i < 500; ++i) {
    std::vector<OverviewEntry> one = overview_fixture::entries();
    // Takes the entries of p = 0.05 and p = 0.4 in turn; both have a finite theta and interval, so
    // none of the 500 drops out.
    OverviewEntry e = one[static_cast<std::size_t>(i % 2 == 0 ? 0 : 3)];
    // Numbered afresh, since the two copied entries would otherwise share their ordinals and with
    // them their anchors.
    e.ordinal = e.set_number = i + 1;
    many.push_back(e);
  }
  FigureContext context;
  const Figure forest = forest_figure(many, ForestParameter::theta, context);
  const XmlTree tree = parse_xml(forest.svg);
  ASSERT_EQ(tree.error, "");
  EXPECT_EQ(forest.markers, 500);
  // the rows' height and top are the script's to lay them out again; every row carries its keys
  const double top = std::stod(tree.attribute(0, "data-rows-top"));
  const double row = std::stod(tree.attribute(0, "data-row-height"));
  const double foot = std::stod(tree.attribute(0, "data-foot-height"));
  // The figure grows with its rows instead of squeezing them: its height is exactly the part
  // above, 500 rows and the foot.
  EXPECT_DOUBLE_EQ(std::stod(tree.attribute(0, "height")), top + 500 * row + foot);
  int keyed = 0;
  for (std::size_t i = 0; i < tree.elements.size(); ++i) {
    const int at = static_cast<int>(i);
    if (tree.attribute(at, "class") != "row") continue;
    keyed += !tree.attribute(at, "data-order").empty() && !tree.attribute(at, "data-title").empty() &&
                     !tree.attribute(at, "data-est").empty() && !tree.attribute(at, "data-lr").empty()
                 ? 1
                 : 0;
  }
  EXPECT_EQ(keyed, 500);
  // on the page the figure stands in its scrolling box under the sorting and finding controls
  const PageSection section = overview_section(PowerLawFit{}, SampleSizes{}, {forest});
  EXPECT_NE(section.body.find("<div class=\"forest-tools\" hidden data-for=\"forest-theta\">"), std::string::npos);
  EXPECT_NE(section.body.find("<div class=\"forest-scroll\">\n<svg"), std::string::npos);
}

TEST(overview_figures, sample_size_curves_mark_each_row_of_the_table) {
  PowerLawFit fit;
  // Set directly and not fitted, as the curves need just the law's two numbers.
  fit.ln_a = 0.2;
  fit.b = 1.1;
  const std::vector<double> grid{0.01, 0.05, 0.2};
  const std::vector<double> cvs{0.1, 0.2};
  const std::vector<std::int64_t> sizes{6};
  const SampleSizes table = sample_sizes(fit, 0.1, 3, sizes, grid, cvs);
  const Figure figure = sample_size_figure(table, fit, grid, cvs, FigureContext{});
  ASSERT_EQ(parse_xml(figure.svg).error, "");
  // a marker for each p and cv on each of the two models
  EXPECT_EQ(figure.markers, 3 * 2 * 2);
  SampleSizes unknown;
  // A table that could not be made carries its reason, and the figure repeats it with advice on
  // the option to use.
  unknown.problem = "the unit sizes vary (from 5 to 12)";
  EXPECT_EQ(sample_size_figure(unknown, fit, grid, cvs, FigureContext{}).reason,
            "the unit sizes vary (from 5 to 12); give the survey's with --unit-size");
}

// The README's overview figures are the program's: --svg on the tomato example makes them again.
TEST(overview_figures, the_readme_examples_are_what_the_program_makes) {
  const std::filesystem::path kept = std::filesystem::path(QUILLMERE_SOURCE_DIR) / "examples" / "figures" / "power_law";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "overview_examples";
  std::filesystem::remove_all(folder);
  RunOptions options;
  options.files = {QUILLMERE_SOURCE_DIR "/examples/fit_tool_power_law_tomato/tomato_tswv_1928_quadrats.csv"};
  options.svg_dir = folder.string();
  options.output = (folder / "results.csv").string();
  // The results file goes into this folder, so it is made before the run.
  std::filesystem::create_directories(folder);
  ASSERT_EQ(run(options, Streams{}), exit_analysed);
  std::size_t compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kept)) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(read_file(folder / entry.path().filename()) == read_file(entry.path()));
    ++compared;
  }
  // Both kept figures have to be compared, so that an empty folder does not pass.
  EXPECT_EQ(compared, 2u);
}

// A model's figures are files beside the data set's own, in the look asked for: named so that they
// sort with them, as wide as asked, with no heading under --no-figure-titles, and rendered as PNG.
TEST(regression_section, a_models_figures_are_files_named_and_drawn_as_the_data_sets_own) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "model_figures";
  std::filesystem::remove_all(folder);
  const std::string out = folder.string();
  const std::vector<std::string> arguments = {
      "quillmere-fit", "--svg", out, "--png", out, "--figure-width=85mm", "--font-size=7", "--no-figure-titles",
      "--x", "germinated", "--n", "seeds", "--p-model", "seed * extract", "-o", "/dev/null",
      QUILLMERE_SOURCE_DIR "/examples/fit_tool_regression_orobanche/orobanche.csv"};
  ASSERT_NO_FATAL_FAILURE(run_analysed(arguments));
  for (const char* kind : {"coefficients", "fitted"}) {
    SCOPED_TRACE(kind);
    const std::string svg = read_file(folder / ("001-orobanche-" + std::string(kind) + ".svg"));
    const XmlTree tree = parse_xml(svg);
    ASSERT_EQ(tree.error, "");
    EXPECT_EQ(tree.attribute(0, "width"), "85mm");
    EXPECT_EQ(tree.attribute(0, "role"), "img");
    EXPECT_EQ(tree.count("desc"), 1);
    // A heading would be the one text with a font-weight, as in the data sets' own figures.
    EXPECT_EQ(svg.find("font-weight"), std::string::npos);
    std::string error;
    EXPECT_GT(png_size(read_file(folder / ("001-orobanche-" + std::string(kind) + ".png")), error).first, 0) << error;
    EXPECT_EQ(error, "");
  }
}

// The models' section: well-formed markup, a table row and a dot for each coefficient, an arrowhead
// for an interval end the profile never reaches, a point for each row, and a hostile title escaped.
TEST(regression_section, parses_with_a_row_per_coefficient_and_a_point_per_row) {
  const std::shared_ptr<const RegressionResult> m = seed_model();
  const PageSection section =
      regression_section({ModelOnPage{"seeds.csv", 1, "<seeds> & \"plates\"", m}}, true);
  EXPECT_EQ(section.id, "models");
  // The body is a fragment with several elements side by side, and XML allows one root, hence the
  // div around it.
  const XmlTree tree = parse_xml("<div>" + section.body + "</div>");
  ASSERT_TRUE(tree.error.empty()) << tree.error;
  int table_rows = 0;
  int dots = 0;
  int arrowheads = 0;
  for (const Element& e : tree.elements) {
    // Rows directly in a tbody, which leaves out the heading rows of the tables.
    const bool in_coefficients = e.parent >= 0 && tree.elements[static_cast<std::size_t>(e.parent)].name == "tbody";
    if (e.name == "tr" && in_coefficients) ++table_rows;
    if (e.name == "circle") ++dots;
    if (e.name == "polygon") ++arrowheads;
  }
  EXPECT_EQ(table_rows, 3 + 1);  // the coefficients and the one term test
  EXPECT_EQ(dots, 3 + 3);        // a dot per coefficient, a point per row
  // From the lower end of theta's intercept, the only end of an interval in the model that is
  // infinite.
  EXPECT_EQ(arrowheads, 1);
  EXPECT_EQ(section.body.find("<seeds>"), std::string::npos);
  EXPECT_NE(section.body.find("&lt;seeds&gt; &amp;"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::fittool
