// The results page in a real browser: Debian's chromium, headless, on the page made from the example
// files. Skipped when chromium is not installed, unless QUILLMERE_REQUIRE_BROWSER is set (as CI sets it).

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <regex>
#include <cstdlib>
#include <functional>
#include <set>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fittool/analysis/analysis.h"
#include "fittool/analysis/power_law.h"
#include "fittool/analysis/frequencies.h"
#include "fittool/program/cli.h"
#include "fittool/program/options.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/program/run.h"

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

// Classic files of every layout, generation mode and varying sizes, and a spreadsheet's CSV.
const char* const example_files[] = {
    QUILLMERE_SOURCE_DIR "/examples/plant_disease/data.dat",
    QUILLMERE_SOURCE_DIR "/examples/three_layouts/data.dat",
    QUILLMERE_SOURCE_DIR "/examples/varying_sizes/data.dat",
    QUILLMERE_SOURCE_DIR "/src/fittool/testdata/reference/carrots.csv",
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string browser() {
  if (const char* given = std::getenv("QUILLMERE_CHROMIUM")) return given;
  return "/usr/bin/chromium";
}

// What the page should hold for one data set: whether each chart is drawn, and its bars.
struct Expected {
  bool frequencies = false;
  bool profile = false;
  bool sizes = false;
  int bars = 0;
  bool in_power_law = false;  // a marker in the overview's power law
  bool theta_row = false;     // a row in the overview's forest plot of theta
};

// Writes the page for the example files with the program's own run (quillmere-fit --html PAGE FILE...),
// and gives what each data set's charts should show, by its place in the run: from the data themselves
// (a bar for every distinct x observed) and the status of each data set's analysis.
std::map<long long, Expected> write_page(const std::string& page, const std::vector<std::string>& files) {
  RunOptions options;
  options.files = files;
  options.html = page;
  options.output = fs::path(page).replace_extension(".csv").string();
  const int status = run(options, Streams{});
  EXPECT_EQ(status, exit_analysed);

  std::map<long long, Expected> expected;
  long long ordinal = 0;
  for (const std::string& file : files) {
    const ReadSummary summary = read_data_sets(file, file, ReadOptions{}, [&](DataSet&& data) {
      const DataSetResult result = analyse(data, AnalysisOptions{});
      Expected& e = expected[++ordinal];
      e.frequencies = result.status != FitStatus::rejected;
      e.profile = result.status == FitStatus::converged || result.status == FitStatus::theta_at_zero;
      e.sizes = e.frequencies && !data.generation &&
                std::adjacent_find(data.rows.begin(), data.rows.end(), [](const UnitRow& a, const UnitRow& b) {
                  return a.n != b.n;
                }) != data.rows.end();
      // a bar per x observed, or per class of x/n where sizes vary widely
      const bool by_proportion = e.frequencies && !data.generation && result.n_min && result.n_max &&
                                 sizes_vary_widely(*result.n_min, *result.n_max);
      std::set<std::size_t> observed;
      for (const UnitRow& row : data.rows) {
        observed.insert(by_proportion ? proportion_class(row.x, row.n) : static_cast<std::size_t>(row.x));
      }
      e.bars = static_cast<int>(observed.size());
      e.in_power_law = power_law_exclusion(PowerLawPoint{file, data.set_number, data.title, result.p_binomial,
                                                         result.var_observed, result.var_binomial})
                           .empty();
      e.theta_row = std::isfinite(result.theta_ml);
    });
    EXPECT_TRUE(summary.errors.empty()) << file << ": " << summary.errors.front();
  }
  return expected;
}

// Runs chromium headless on the page with a fresh profile; stderr carries its log and the console.
int run_browser(const fs::path& work, const std::string& arguments, const std::string& output,
                const std::string& log) {
  const fs::path profile = work / ("profile-" + std::to_string(std::rand()));
  fs::create_directories(profile);
  std::string command = "timeout 120 '" + browser() + "' --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update --disable-sync "
                        "--disable-dev-shm-usage --hide-scrollbars --enable-logging=stderr --v=0 --user-data-dir='" + profile.string() + "'";
  // chromium's sandbox refuses to start as root; containers often have a small /dev/shm, hence its flag
  if (::geteuid() == 0) command += " --no-sandbox";
  command += " " + arguments + " > '" + output + "' 2> '" + log + "'";
  return std::system(command.c_str());
}

// The markup of each chart of a kind in the dumped DOM, by its data-set attribute.
std::map<long long, std::string> charts(const std::string& dom, const std::string& kind) {
  std::map<long long, std::string> found;
  const std::string opening = "<svg class=\"chart " + kind + "\" ";
  for (std::size_t at = dom.find(opening); at != std::string::npos; at = dom.find(opening, at + 1)) {
    const std::size_t end = dom.find("</svg>", at);
    const std::string chart = dom.substr(at, end - at);
    const std::size_t key = chart.find("data-set=\"");
    if (key == std::string::npos || end == std::string::npos) continue;
    found[std::stoll(chart.substr(key + 10))] = chart;
  }
  return found;
}

int bars_in(const std::string& chart) {
  const std::size_t start = chart.find("<g class=\"bars\"");
  if (start == std::string::npos) return -1;
  const std::string group = chart.substr(start, chart.find("</g>", start) - start);
  int count = 0;
  for (std::size_t at = group.find("<rect"); at != std::string::npos; at = group.find("<rect", at + 1)) ++count;
  return count;
}

// Pixels of the screenshot: how many differ from the white background, and how many are near each of
// the figures' colours.
struct PixelCounts {
  long long total = 0;
  long long not_background = 0;
  long long sky_blue = 0;    // observed bars, #56B4E9
  long long vermillion = 0;  // beta-binomial markers and line, #D55E00
};

PixelCounts count_pixels(const std::string& png_path, std::string& error) {
  PixelCounts counts;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, png_path.c_str()) == 0) {
    error = image.message;
    return counts;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    error = image.message;
    return counts;
  }
  const auto near = [](const unsigned char* p, int r, int g, int b) {
    return std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24;
  };
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
    const unsigned char* p = &pixels[i];
    ++counts.total;
    if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) ++counts.not_background;
    if (near(p, 0x56, 0xB4, 0xE9)) ++counts.sky_blue;
    if (near(p, 0xD5, 0x5E, 0x00)) ++counts.vermillion;
  }
  return counts;
}

TEST(results_page_in_chromium, loads_offline_without_errors_and_shows_every_chart) {
  if (::access(browser().c_str(), X_OK) != 0) {
    if (std::getenv("QUILLMERE_REQUIRE_BROWSER") != nullptr) FAIL() << "no browser at " << browser();
    GTEST_SKIP() << "no browser at " << browser() << " (apt-get install chromium)";
  }
  const fs::path work = fs::path(testing::TempDir()) / ("results_page_in_chromium-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // Titles that would run a script, break the markup or overflow, if they were not escaped and fitted.
  const std::string hostile = (work / "hostile.csv").string();
  {
    std::ofstream out(hostile, std::ios::binary);
    out << "set,n,x\n";
    const char* const titles[] = {
        "<script>console.error('injected')</script>", "<img src=x onerror=\"console.error('injected')\">",
        "Ash & elm \"plots\" 'B' </svg></section>", "Fl\xC3\xA4" "che \xE6\xA4\x8D\xE7\x89\xA9 \xF0\x9F\x8C\xB1",
        "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"};
    for (const std::string title : titles) {
      std::string quoted;  // RFC 4180: quotes doubled inside a quoted field
      for (const char c : title) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      for (int unit = 0; unit < 12; ++unit) out << '"' << quoted << "\",10," << (unit * 7) % 6 << '\n';
    }
  }
  std::vector<std::string> files(std::begin(example_files), std::end(example_files));
  files.push_back(hostile);
  const std::string page = (work / "page.html").string();
  const std::map<long long, Expected> expected = write_page(page, files);
  ASSERT_GT(expected.size(), 40u);
  const std::string markup = read_file(page);
  EXPECT_EQ(markup.find("http:"), std::string::npos);
  EXPECT_EQ(markup.find("https:"), std::string::npos);

  // The DOM after the page has loaded, with a network log of every request the browser made.
  const std::string dom_path = (work / "dom.html").string();
  const std::string log_path = (work / "dom.log").string();
  const std::string net_log = (work / "net.json").string();
  ASSERT_EQ(run_browser(work, "--log-net-log='" + net_log + "' --dump-dom 'file://" + page + "'", dom_path, log_path), 0)
      << read_file(log_path);
  const std::string dom = read_file(dom_path);
  ASSERT_NE(dom.find("</html>"), std::string::npos) << read_file(log_path);

  // No console message at all: the page logs nothing, so any line is an error or a warning.
  std::istringstream log(read_file(log_path));
  for (std::string line; std::getline(log, line);) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;

  // No request from the page: the browser's own background requests are keyed to no site, the page's
  // to its file:// site.
  const nlohmann::json net = nlohmann::json::parse(read_file(net_log), nullptr, false);
  ASSERT_FALSE(net.is_discarded()) << "the network log does not parse";
  const int start_job = net["constants"]["logEventTypes"].value("URL_REQUEST_START_JOB", -1);
  for (const auto& event : net["events"]) {
    if (event.value("type", -2) != start_job || !event.contains("params")) continue;
    const auto& params = event["params"];
    const std::string key = params.value("network_isolation_key", "");
    const std::string url = params.value("url", "");
    if (key.find("file://") != std::string::npos && url.rfind("file:", 0) != 0) {
      ADD_FAILURE() << "the page requested " << url;
    }
  }

  // One chart of each kind per data set that has it, with a bar for every observed class.
  const auto frequencies = charts(dom, "frequencies");
  const auto profiles = charts(dom, "profile");
  const auto sizes = charts(dom, "sizes");
  for (const auto& [ordinal, e] : expected) {
    SCOPED_TRACE(testing::Message() << "data set " << ordinal << " of the run");
    EXPECT_EQ(frequencies.count(ordinal), e.frequencies ? 1u : 0u);
    EXPECT_EQ(profiles.count(ordinal), e.profile ? 1u : 0u);
    EXPECT_EQ(sizes.count(ordinal), e.sizes ? 1u : 0u);
    if (e.frequencies && frequencies.count(ordinal) != 0) {
      EXPECT_EQ(bars_in(frequencies.at(ordinal)), e.bars);
    }
  }
  std::size_t sections = 0;
  for (std::size_t at = dom.find("<section class=\"data-set\""); at != std::string::npos;
       at = dom.find("<section class=\"data-set\"", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, expected.size());
  // The overview above the summary: a power-law marker per data set in the law, a forest row per
  // estimate of theta, and the forests' controls shown by the script, which ran.
  int in_law = 0, theta_rows = 0;
  for (const auto& [ordinal, e] : expected) in_law += e.in_power_law ? 1 : 0, theta_rows += e.theta_row ? 1 : 0;
  const auto count_of = [](const std::string& text, const std::string& what) {
    int found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
  };
  const std::size_t law_at = dom.find("<svg class=\"chart overview power-law\"");
  ASSERT_NE(law_at, std::string::npos);
  EXPECT_EQ(count_of(dom.substr(law_at, dom.find("</svg>", law_at) - law_at), "<g class=\"point\""), in_law);
  const std::size_t forest_at = dom.find("<svg class=\"chart overview forest forest-theta\"");
  ASSERT_NE(forest_at, std::string::npos);
  EXPECT_EQ(count_of(dom.substr(forest_at, dom.find("</svg>", forest_at) - forest_at), "<g class=\"row\""), theta_rows);
  EXPECT_EQ(count_of(dom, "<div class=\"forest-tools\" data-for="), 2);
  EXPECT_LT(dom.find("id=\"overview\""), dom.find("id=\"summary-section\""));

  // the page's own sorting script is its only script, and the hostile titles stand as text
  std::size_t scripts = 0;
  for (std::size_t at = dom.find("<script"); at != std::string::npos; at = dom.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_NE(dom.find("&lt;script&gt;console.error('injected')&lt;/script&gt;"), std::string::npos);

  // The screenshot of the first screens: the overview, the summary and the first data sets' figures
  // are drawn.
  const std::string shot = (work / "page.png").string();
  ASSERT_EQ(run_browser(work, "--window-size=1200,6000 --screenshot='" + shot + "' 'file://" + page + "'",
                        (work / "shot.out").string(), (work / "shot.log").string()),
            0)
      << read_file(work / "shot.log");
  std::string error;
  const PixelCounts pixels = count_pixels(shot, error);
  ASSERT_EQ(error, "");
  ASSERT_GT(pixels.total, 1000000);
  EXPECT_GT(pixels.not_background, pixels.total / 50);
  EXPECT_GT(pixels.sky_blue, 5000);
  EXPECT_GT(pixels.vermillion, 500);
  if (std::getenv("QUILLMERE_KEEP_SCREENSHOT") == nullptr) fs::remove_all(work);
}

// ---- The page at work: printed, sorted, on a narrow screen, under an accessibility check.

bool have_browser() { return ::access(browser().c_str(), X_OK) == 0; }

#define REQUIRE_BROWSER()                                                                   \
  do {                                                                                      \
    if (!have_browser()) {                                                                  \
      if (std::getenv("QUILLMERE_REQUIRE_BROWSER") != nullptr) FAIL() << "no browser at " << browser(); \
      GTEST_SKIP() << "no browser at " << browser() << " (apt-get install chromium)";       \
    }                                                                                       \
  } while (false)

fs::path fresh_folder(const std::string& name) {
  const fs::path work = fs::path(testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  return work;
}

// The program's own run on files, from its command line, with the page at work / page.html.
std::string write_page_from(const fs::path& work, std::vector<std::string> arguments) {
  const std::string page = (work / "page.html").string();
  arguments.insert(arguments.begin(), {"quillmere-fit", "--html", page, "-o", (work / "results.csv").string()});
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  RunOptions options;
  std::string out;
  std::string err;
  EXPECT_FALSE(parse_command_line(static_cast<int>(argv.size()), argv.data(), options, out, err)) << err;
  const int status = run(options, Streams{});
  EXPECT_TRUE(status == exit_analysed || status == exit_not_analysed);
  return page;
}

// Runs script in the page (appended to a copy of it, after the page's own script) in a window of
// the given size, and gives what the script left in the data-result attribute of the root element,
// as JSON. The browser's clock runs as fast as the page's timers allow, so a promise's result is in.
nlohmann::json result_of_dom(const fs::path& work, const std::string& page, const std::string& window_size,
                             const std::string& flags = {});

nlohmann::json result_of_script(const fs::path& work, const std::string& page, const std::string& script,
                                const std::string& window_size) {
  std::string markup = read_file(page);
  const std::size_t body_end = markup.rfind("</body>");
  EXPECT_NE(body_end, std::string::npos);
  markup.insert(body_end, "<script>\n" + script + "\n</script>\n");
  const fs::path copy = work / "scripted.html";
  std::ofstream(copy, std::ios::binary) << markup;
  return result_of_dom(work, copy.string(), window_size);
}

// What a page's script left in the data-result attribute of its root element, as JSON.
nlohmann::json result_of_dom(const fs::path& work, const std::string& page, const std::string& window_size,
                             const std::string& flags) {
  const std::string dom_path = (work / "scripted-dom.html").string();
  const std::string log_path = (work / "scripted.log").string();
  const int status = run_browser(work, "--window-size=" + window_size + " --virtual-time-budget=120000 " + flags +
                                           " --dump-dom 'file://" + page + "'",
                                 dom_path, log_path);
  EXPECT_EQ(status, 0) << read_file(log_path);
  const std::string dom = read_file(dom_path);
  const std::string key = "data-result=\"";
  const std::size_t at = dom.find(key);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the script left no result; the browser said:\n" << read_file(log_path).substr(0, 4000);
    return nlohmann::json();
  }
  std::string text = dom.substr(at + key.size(), dom.find('"', at + key.size()) - at - key.size());
  // the attribute as the DOM writes it: &quot; &amp; &lt; &gt; and &nbsp; escaped
  std::string json;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& [entity, character] : {std::pair<const char*, const char*>{"&quot;", "\""}, {"&amp;", "&"},
                                            {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", "\u00a0"}}) {
      if (text.compare(i, std::strlen(entity), entity) == 0) {
        json += character;
        i += std::strlen(entity) - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) json += text[i];
  }
  const nlohmann::json result = nlohmann::json::parse(json, nullptr, false);
  EXPECT_FALSE(result.is_discarded()) << json.substr(0, 2000);
  return result;
}

TEST(results_page_in_chromium, prints_every_row_of_a_500_data_set_summary_and_every_heading) {
  REQUIRE_BROWSER();
  if (::access("/usr/bin/pdftotext", X_OK) != 0) {
    if (std::getenv("QUILLMERE_REQUIRE_BROWSER") != nullptr) FAIL() << "no /usr/bin/pdftotext";
    GTEST_SKIP() << "no pdftotext (apt-get install poppler-utils)";
  }
  const fs::path work = fresh_folder("results_page_printed");
  // 500 data sets of 12 to 28 units, the set's name its title; N tells the rows apart in the text
  const std::string data = (work / "many.csv").string();
  {
    std::ofstream out(data, std::ios::binary);
    out << "set,n,x\n";
    for (int k = 1; k <= 500; ++k) {
      const int units = 12 + k % 17;
      for (int u = 0; u < units; ++u) {
        const int n = 10 + (u * 7) % 15;
        out << "plot series " << std::setw(3) << std::setfill('0') << k << ',' << n << ',' << (u * 5 + k) % (n / 2 + 2) << '\n';
      }
    }
  }
  const std::string page = write_page_from(work, {"--set", "set", data});
  const std::string pdf = (work / "page.pdf").string();
  const std::string log = (work / "print.log").string();
  ASSERT_EQ(run_browser(work, "--no-pdf-header-footer --print-to-pdf='" + pdf + "' 'file://" + page + "'",
                        (work / "print.out").string(), log),
            0)
      << read_file(log);
  const std::string text_path = (work / "page.txt").string();
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + text_path + "'").c_str()), 0);
  const std::string text = read_file(text_path);
  // each summary row on a line of its own: the title, then its N
  std::istringstream lines(text);
  std::set<int> rows;
  const std::regex row(R"(plot series (\d{3})\s+(\d+)\s+\S)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, row)) {
      const int k = std::stoi(match[1]);
      if (std::stoi(match[2]) == 12 + k % 17) rows.insert(k);
    }
  }
  EXPECT_EQ(rows.size(), 500u);
  // every column heading, and the headings again on the summary's later pages
  for (const char* heading : {"File", "Set", "Title", "N", "theta interval", "LR p-value", "GOF p, BB",
                              "GOF p, binomial", "Status"}) {
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  }
  std::size_t heading_rows = 0;
  for (std::size_t at = text.find("GOF p, binomial"); at != std::string::npos; at = text.find("GOF p, binomial", at + 1))
    ++heading_rows;
  EXPECT_GE(heading_rows, 5u);
  if (std::getenv("QUILLMERE_KEEP_SCREENSHOT") == nullptr) fs::remove_all(work);
}

TEST(results_page_in_chromium, sorts_infinite_missing_zero_and_finite_values_both_ways) {
  REQUIRE_BROWSER();
  const fs::path work = fresh_folder("results_page_sorted");
  // theta: infinite (every unit none or all affected), missing (every n = 1), 0 (less spread than
  // the binomial's), and two finite values
  const std::string data = (work / "thetas.csv").string();
  {
    std::ofstream out(data, std::ios::binary);
    out << "set,n,x\n";
    for (int u = 0; u < 20; ++u) out << "infinite,10," << (u % 3 == 0 ? 10 : 0) << '\n';
    for (int u = 0; u < 20; ++u) out << "missing,1," << u % 2 << '\n';
    for (int u = 0; u < 20; ++u) out << "zero,10," << 4 + u % 2 << '\n';
    for (int u = 0; u < 20; ++u) out << "small,10," << (u * 7) % 6 << '\n';
    for (int u = 0; u < 20; ++u) out << "large,10," << (u % 4 == 0 ? 9 : u % 3) << '\n';
  }
  const std::string page = write_page_from(work, {"--set", "set", data});
  const char* const script = R"(
var t=document.getElementById('summary'),heads=t.tHead.rows[0].cells,col=-1;
for(var i=0;i<heads.length;i++)if(heads[i].textContent==='theta')col=i;
function column(){return Array.prototype.map.call(t.tBodies[0].rows,function(r){return r.cells[col].getAttribute('data-v');});}
var b=heads[col].querySelector('[role=button]'),out={button:!!b,focusable:b?b.tabIndex>=0:false};
b.click();out.up=column();out.up_sort=heads[col].getAttribute('aria-sort');
b.focus();b.dispatchEvent(new KeyboardEvent('keydown',{key:'Enter',bubbles:true,cancelable:true}));
out.down=column();out.down_sort=heads[col].getAttribute('aria-sort');
out.others=Array.prototype.filter.call(heads,function(h){return h.hasAttribute('aria-sort');}).length;
document.documentElement.setAttribute('data-result',JSON.stringify(out));)";
  const nlohmann::json result = result_of_script(work, page, script, "1200,900");
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result["button"].get<bool>());
  EXPECT_TRUE(result["focusable"].get<bool>());
  EXPECT_EQ(result["up_sort"], "ascending");
  EXPECT_EQ(result["down_sort"], "descending");
  EXPECT_EQ(result["others"], 1);
  // the values as the results table has them, by title
  std::map<std::string, std::string> theta;
  {
    std::istringstream csv(read_file(work / "results.csv"));
    std::string line;
    std::getline(csv, line);
    for (; std::getline(csv, line);) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
      theta[fields[2]] = fields[13];
    }
  }
  ASSERT_EQ(theta.size(), 5u);
  EXPECT_EQ(theta["infinite"], "Inf");
  EXPECT_EQ(theta["missing"], "NA");
  EXPECT_EQ(theta["zero"], "0");
  const auto keys = [](const nlohmann::json& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(v.get<std::string>());
    return out;
  };
  const std::vector<std::string> up = keys(result["up"]);
  const std::vector<std::string> down = keys(result["down"]);
  ASSERT_EQ(up.size(), 5u);
  ASSERT_EQ(down.size(), 5u);
  // up: 0, the two finite values in order, Infinity, then the missing; down: Infinity first, the
  // missing still last
  EXPECT_EQ(up[0], "0");
  EXPECT_LT(std::stod(up[1]), std::stod(up[2]));
  EXPECT_EQ(up[3], "Infinity");
  EXPECT_EQ(up[4], "");
  EXPECT_EQ(down[0], "Infinity");
  EXPECT_GT(std::stod(down[1]), std::stod(down[2]));
  EXPECT_EQ(down[3], "0");
  EXPECT_EQ(down[4], "");
  if (std::getenv("QUILLMERE_KEEP_SCREENSHOT") == nullptr) fs::remove_all(work);
}

// axe-core, the accessibility engine, from npm (.ci/run installs it into build-deps/), or where
// QUILLMERE_AXE names its axe.min.js.
std::string axe_script() {
  if (const char* given = std::getenv("QUILLMERE_AXE")) return given;
  return QUILLMERE_SOURCE_DIR "/build-deps/node_modules/axe-core/axe.min.js";
}

TEST(results_page_in_chromium, fits_a_400_pixel_screen_and_passes_an_accessibility_check) {
  REQUIRE_BROWSER();
  const fs::path work = fresh_folder("results_page_narrow");
  std::vector<std::string> files(std::begin(example_files), std::end(example_files));
  files.insert(files.begin(), "--compare-output=" + (work / "comparisons.csv").string());
  const std::string page = write_page_from(work, files);

  // no wider than a screen of 400 pixels: the wide tables scroll inside their own boxes. Headless
  // windows are 500 pixels wide at least, so the page is shown in a frame of 400.
  const fs::path frame = work / "frame.html";
  std::ofstream(frame, std::ios::binary)
      << "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"page.html\" "
         "style=\"width:400px;height:900px;border:0\"></iframe><script>\n"
         "document.getElementById('f').addEventListener('load',function(){var d=this.contentDocument;"
         "document.documentElement.setAttribute('data-result',JSON.stringify({inner:this.contentWindow.innerWidth,"
         "document:d.documentElement.scrollWidth,body:d.body.scrollWidth}));});\n</script></body></html>\n";
  const nlohmann::json widths = result_of_dom(work, frame.string(), "1200,900", "--allow-file-access-from-files");
  ASSERT_TRUE(widths.is_object());
  EXPECT_EQ(widths["inner"], 400);
  EXPECT_LE(widths["document"].get<int>(), 400) << widths.dump();
  EXPECT_LE(widths["body"].get<int>(), 400) << widths.dump();

  if (::access(axe_script().c_str(), R_OK) != 0) {
    if (std::getenv("QUILLMERE_REQUIRE_BROWSER") != nullptr) FAIL() << "no axe-core at " << axe_script();
    GTEST_SKIP() << "no axe-core at " << axe_script() << " (npm install --prefix build-deps axe-core@4)";
  }
  // every rule of WCAG 2.1 A and AA and axe's best practices, on the page at a phone's width and a desktop's
  const std::string axe_run = read_file(axe_script()) + R"(
axe.run(document,{runOnly:{type:'tag',values:['wcag2a','wcag2aa','wcag21a','wcag21aa','best-practice']},resultTypes:['violations']})
.then(function(r){document.documentElement.setAttribute('data-result',JSON.stringify({violations:r.violations.map(function(v){
return {id:v.id,impact:v.impact,nodes:v.nodes.length,first:v.nodes.length?v.nodes[0].html.slice(0,200):''};}),passes:r.passes.length}));},
function(e){document.documentElement.setAttribute('data-result',JSON.stringify({error:String(e)}));});)";
  for (const char* window : {"400,900", "1200,900"}) {
    SCOPED_TRACE(window);
    const nlohmann::json checked = result_of_script(work, page, axe_run, window);
    ASSERT_TRUE(checked.is_object());
    EXPECT_FALSE(checked.contains("error")) << checked.dump();
    EXPECT_TRUE(checked["violations"].empty()) << checked["violations"].dump(1);
  }
  if (std::getenv("QUILLMERE_KEEP_SCREENSHOT") == nullptr) fs::remove_all(work);
}

}  // namespace
}  // namespace quillmere::fittool
