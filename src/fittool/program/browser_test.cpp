// The results page in a real browser: Debian's chromium, headless, on the page made from the example
// files. Skipped when chromium is not installed, unless QUILLMERE_REQUIRE_BROWSER is set (as CI sets it).

#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "fittool/program/options.h"
#include "fittool/read/readers.h"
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
      std::set<std::int32_t> observed;
      for (const UnitRow& row : data.rows) observed.insert(row.x);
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

}  // namespace
}  // namespace quillmere::fittool
