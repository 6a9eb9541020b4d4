// Whole runs over seeded random input files, valid and broken: every run ends with status 0 or 1, the
// console and the report file hold the same report lines, no number is shown as "nan" or "inf" text,
// a run stopped by an error keeps every report line written before it, and a well-formed file ends
// normally with each data set reported as it would be on its own.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_program.h"
#include "io/input.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr int case_count = 3000;
constexpr std::uint32_t first_seed = 20261222;
constexpr std::string_view normal_end_message = "Stop - Program terminated.\r\n";

// One random input file. A clean file keeps the record structure of every data set it was built
// from (no damaged characters, no truncation, every record that its counts call for), so that it
// must end normally and each of its data sets can also be run on its own.
struct GeneratedFile {
  std::string text;
  bool clean = false;
  bool crlf = false;
  std::vector<std::string> data_sets;  // the data sets before the end of the run, with LF line ends
};

// Builds random input files: a few data sets of every layout, their fields sometimes out of range,
// and, unless the file is clean, the file itself sometimes damaged.
class InputGenerator {
 public:
  explicit InputGenerator(std::uint32_t seed) : random_(seed) {}

  GeneratedFile file() {
    GeneratedFile out;
    out.clean = chance(0.6);
    clean_ = out.clean;
    const int data_sets = between(0, 4);
    for (int d = 0; d < data_sets; ++d) {
      text_.clear();
      data_set();
      out.data_sets.push_back(text_);
      out.text += text_;
    }
    text_.clear();
    switch (between(0, 3)) {
      case 0: line(""); break;
      case 1: line("    blanks end the run here"); data_set(); break;
      default: break;
    }
    out.text += text_;
    text_ = out.text;
    if (!clean_) {
      if (chance(0.35)) damage();
      if (chance(0.25) && !text_.empty())
        text_.resize(static_cast<std::size_t>(between(0, static_cast<int>(text_.size()))));
    }
    out.crlf = chance(0.3);
    if (out.crlf) text_ = with_crlf(text_);
    if (chance(0.2) && !text_.empty() && text_.back() == '\n') {
      text_.pop_back();
      if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    }
    out.text = text_;
    return out;
  }

  static std::string with_crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return out;
  }

 private:
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double real_between(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <typename T, std::size_t n>
  T pick(const std::array<T, n>& choices) {
    return choices[static_cast<std::size_t>(between(0, static_cast<int>(n) - 1))];
  }

  void line(std::string_view record) {
    text_.append(record);
    text_.push_back('\n');
  }

  // An integer in a 3-column field, right-justified; a value too wide spills over as it is.
  static std::string integer_field(int value) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%3d", value);
    return text.data();
  }

  // A real in a 6-column field, in one of the notations the field accepts. A positive value keeps
  // its sign when keep_positive (fixed notation with 3 decimals would read a small one as 0).
  std::string real_field(double value, bool keep_positive) {
    std::array<char, 48> text{};
    switch (between(keep_positive ? 1 : 0, keep_positive ? 2 : 3)) {
      case 0: std::snprintf(text.data(), text.size(), "%6.3f", value); break;
      case 1: std::snprintf(text.data(), text.size(), "%6.2G", value); break;
      case 2: std::snprintf(text.data(), text.size(), "%6.4g", value); break;
      default: {
        // mantissa and a bare signed exponent: 25-2 is 0.25
        const int exponent = between(-3, 0);
        const double mantissa = std::clamp(value * std::pow(10.0, -exponent), -99.0, 999.0);
        std::snprintf(text.data(), text.size(), "%3d%+d", static_cast<int>(mantissa), exponent);
        break;
      }
    }
    std::string field = text.data();
    if (field.size() < 6) field.insert(0, 6 - field.size(), ' ');
    return field.substr(0, 6);
  }

  int count() {
    if (chance(0.05)) return pick(std::array{0, -1, -99, 999, clean_ ? 998 : 1000, 200, 201});
    return between(1, 25);
  }

  int unit_size() {
    if (chance(0.08)) return pick(std::array{1, 2, 199, 200, 250, 999});
    return between(2, 30);
  }

  // How many of a data set's count of records are written: all of them in a clean file.
  int written(int records) { return !clean_ && records > 40 && chance(0.5) ? between(0, 40) : records; }

  // A title from words that spell no "nan" or "inf".
  std::string title(int number) {
    constexpr std::array<std::string_view, 8> words{"Leaf", "spot", "trial", "plot", "row", "wheat", "blight", "set"};
    std::string text = std::string(pick(words)) + " " + std::string(pick(words)) + " " + std::to_string(number);
    if (chance(0.05)) text.insert(0, static_cast<std::size_t>(between(1, 3)), ' ');
    if (chance(0.05)) text.append(static_cast<std::size_t>(between(60, 100)), 'x');
    return text;
  }

  void header(int units, int size, int pairs, double p, double theta) {
    std::string record = integer_field(units) + integer_field(size) + integer_field(pairs);
    record += integer_field(chance(0.2) ? pick(std::array{1, -1, 5}) : 0);
    record += integer_field(chance(0.3) ? pick(std::array{1, 3, 4, 9, 50, 99, 150, -3, 999}) : 0);
    record += integer_field(chance(0.3) ? pick(std::array{-1, -2, -3, -4, -5, -8, 2, -99, 999}) : 0);
    const bool given = p != 0.0 || theta != 0.0;
    const bool min_expected = chance(0.3);
    if (given || min_expected || chance(0.1)) {
      record += given ? real_field(p, clean_) : std::string(6, ' ');
      record += given ? real_field(theta, false) : std::string(6, ' ');
      if (min_expected) record += real_field(pick(std::array{0.5, 1.0, 2.5, 3.0, 10.0, -3.0, 1e6}), false);
    }
    while (!clean_ && chance(0.1) && !record.empty()) record.pop_back();
    line(record);
  }

  // x for a unit of size n: mostly beta-binomial data with this data set's own p and spread.
  int affected(int n, double p, double spread) {
    if (chance(0.015)) return std::min(pick(std::array{-1, -5, n + 1, n + 7, 999, -99}), 999);
    const double unit_p = std::clamp(p + spread * real_between(-1.0, 1.0), 0.0, 1.0);
    return std::binomial_distribution<int>(std::max(n, 0), unit_p)(random_);
  }

  void data_set() {
    line(title(between(1, 999)));
    const double p = chance(0.1) ? pick(std::array{0.0, 1.0}) : real_between(0.02, 0.9);
    const double spread = chance(0.3) ? 0.0 : real_between(0.0, 0.4);
    switch (between(0, 3)) {
      case 0: {
        const int units = count();
        const int size = unit_size();
        header(units, size, 0, 0.0, 0.0);
        const int records = written(units);
        for (int i = 0; i < records; ++i) line(integer_field(affected(size, p, spread)));
        break;
      }
      case 1: {
        const int units = count();
        header(units, chance(0.8) ? 0 : -between(1, 99), 0, chance(0.1) ? 0.3 : 0.0, 0.0);
        const int records = written(units);
        for (int i = 0; i < records; ++i) {
          const int n = chance(0.05) ? pick(std::array{0, 1, -1, 199, 200, 201}) : between(1, 40);
          line(integer_field(affected(n, p, spread)) + integer_field(n));
        }
        break;
      }
      case 2: {
        const int pair_records = count();
        const int size = unit_size();
        header(pair_records, size, between(1, 5), 0.0, 0.0);
        const int records = written(pair_records);
        for (int k = 0; k < records; ++k) {
          const int x =
              chance(0.05) ? std::min(pick(std::array{-1, size + 1, 999}), 999) : between(0, std::max(size, 0));
          const int frequency = chance(0.1) ? -between(1, 20) : between(0, 60);
          line(integer_field(x) + integer_field(frequency));
        }
        break;
      }
      default: {
        const double given_p = chance(0.3) ? pick(std::array{1.0, 1.5, 0.9999, 0.0001, 1e-30, 0.001, 999.0})
                                           : real_between(0.001, 0.999);
        const double given_theta =
            chance(0.3) ? pick(std::array{0.0, -0.2, 1e-30, 1e-6, 1e30, 999.0, 0.0008}) : real_between(0.0, 3.0);
        header(count(), unit_size(), 0, given_p, given_theta);
        break;
      }
    }
  }

  // Characters overwritten or put in at random places.
  void damage() {
    constexpr std::string_view garbage = " \t,.-+EeDd0123456789xX#*/\r\x01\x7f\xff";
    const int changes = between(1, 6);
    for (int c = 0; c < changes && !text_.empty(); ++c) {
      const auto at = static_cast<std::size_t>(between(0, static_cast<int>(text_.size()) - 1));
      const char ch = garbage[static_cast<std::size_t>(between(0, static_cast<int>(garbage.size()) - 1))];
      if (chance(0.5)) text_[at] = ch;
      else text_.insert(at, 1, ch);
    }
  }

  std::mt19937 random_;
  std::string text_;
  bool clean_ = false;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

struct RunOutcome {
  int status = -1;
  std::string console;
  std::string error;
  std::string report;
  bool report_exists = false;
};

// Runs the program in process over the data file, both names given as arguments behind blank replies.
RunOutcome run_over(const fs::path& folder, const fs::path& data_file, const fs::path& report_file) {
  const fs::path console_file = folder / "console.out";
  const fs::path error_file = folder / "stderr.out";
  std::array<int, 2> replies{};
  EXPECT_EQ(::pipe(replies.data()), 0);
  EXPECT_EQ(::write(replies[1], "\n\n", 2), 2);
  ::close(replies[1]);
  const int console = ::open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int error = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string data_name = data_file.string();
  const std::string report_name = report_file.string();
  const std::array<std::string_view, 2> arguments{data_name, report_name};
  RunOutcome outcome;
  outcome.status = run_program(arguments, ConsoleStreams{replies[0], console, error});
  ::close(replies[0]);
  ::close(console);
  ::close(error);
  outcome.console = read_file(console_file);
  outcome.error = read_file(error_file);
  outcome.report_exists = fs::exists(report_file);
  outcome.report = read_file(report_file);
  fs::remove(report_file);
  return outcome;
}

// The report's records from the first row of asterisks on, as the console shows them: the first
// character of each record is carriage control, and each line is ended before the next output.
std::string console_form(std::string_view records) {
  std::string shown;
  bool line_open = false;
  while (!records.empty()) {
    const std::size_t end = records.find("\r\n");
    const std::string_view record = records.substr(0, end);
    records.remove_prefix(std::min(records.size(), end + 2));
    const char control = record.empty() ? ' ' : record.front();
    if (control == '+') {
      if (line_open) shown.push_back('\r');
    } else {
      if (line_open) shown.push_back('\n');
      if (control == '1') shown.push_back('\f');
      if (control == '0') shown.push_back('\n');
    }
    if (record.size() > 1) shown.append(record.substr(1));
    line_open = true;
  }
  if (line_open) shown.push_back('\n');
  return shown;
}

bool is_marker_at(std::string_view line, std::size_t start) {
  for (const std::string_view marker : {"1#INF", "1#IND", "1#QNAN", "1#SNAN"})
    if (line.substr(start).starts_with(marker)) return true;
  return false;
}

// True when the line holds "nan" or "inf" in any case outside a non-finite marker.
bool shows_non_finite_text(std::string_view line) {
  for (std::size_t i = 0; i + 3 <= line.size(); ++i) {
    const auto lower = [&](std::size_t k) { return static_cast<char>(line[k] | 0x20); };
    const bool nan = lower(i) == 'n' && lower(i + 1) == 'a' && lower(i + 2) == 'n';
    const bool inf = lower(i) == 'i' && lower(i + 1) == 'n' && lower(i + 2) == 'f';
    if (!nan && !inf) continue;
    const bool in_marker = (i >= 2 && is_marker_at(line, i - 2)) || (i >= 3 && is_marker_at(line, i - 3));
    if (!in_marker) return true;
  }
  return false;
}

// The first report line showing "nan" or "inf" text, leaving out the echoed titles and file name.
std::string non_finite_text_line(std::string_view report) {
  bool file_name_next = false;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    const std::string_view line = report.substr(0, end);
    report.remove_prefix(std::min(report.size(), end + 2));
    const bool echoed = file_name_next || line.starts_with(" Title:  ");
    file_name_next = line == " Data are read from file: ";
    if (!echoed && shows_non_finite_text(line)) return std::string(line);
  }
  return {};
}

// Where the first row of asterisks starts: a whole line of them in the report, of one fewer on the console.
std::size_t first_stars(std::string_view text, std::string_view line_end, std::size_t stars) {
  const std::string row = std::string(line_end) + std::string(stars, '*');
  for (std::size_t at = text.find(row); at != std::string_view::npos; at = text.find(row, at + 1)) {
    const std::size_t after = at + row.size();
    if (after == text.size() || text.substr(after).starts_with(line_end)) return at + line_end.size();
  }
  return std::string_view::npos;
}

void check_run(const RunOutcome& run) {
  ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status;
  ASSERT_TRUE(run.report_exists);
  if (run.status == 0) {
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.console.ends_with(normal_end_message));
  } else {
    EXPECT_TRUE(run.error.starts_with("quillmere: ")) << run.error;
    EXPECT_FALSE(run.console.ends_with(normal_end_message));
  }
  EXPECT_TRUE(run.report.empty() || run.report.ends_with("\r\n")) << "report ends inside a record";

  const std::size_t report_start = first_stars(run.report, "\r\n", 72);
  const std::size_t console_start = first_stars(run.console, "\n", 71);
  ASSERT_EQ(report_start == std::string::npos, console_start == std::string::npos)
      << "a data set is on only one side";
  if (report_start != std::string::npos) {
    std::string expected = console_form(std::string_view(run.report).substr(report_start));
    if (run.status == 0) expected += normal_end_message;
    const std::string_view shown = std::string_view(run.console).substr(console_start);
    if (shown != expected) {
      std::size_t differ = 0;
      while (differ < shown.size() && differ < expected.size() && shown[differ] == expected[differ]) ++differ;
      const std::size_t from = differ < 200 ? 0 : differ - 200;
      ADD_FAILURE() << "console and report differ at byte " << differ << "\n console: ["
                    << shown.substr(from, 300) << "]\n report:  [" << expected.substr(from, 300) << "]";
    }
  }
  const std::string bad_line = non_finite_text_line(run.report);
  EXPECT_EQ(bad_line, "") << "a number shown as text";
}

class RandomRuns : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quillmere-property-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// The report's data-set parts: each from its row of asterisks up to the empty record that stands
// before the next row.
std::vector<std::string> data_set_parts(const std::string& report) {
  const std::string row = "\r\n" + std::string(72, '*') + "\r\n";
  std::vector<std::size_t> starts;
  for (std::size_t at = report.find(row); at != std::string::npos; at = report.find(row, at + 1))
    starts.push_back(at + 2);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 2 : report.size();
    parts.push_back(report.substr(starts[i], end - starts[i]));
  }
  return parts;
}

TEST_F(RandomRuns, end_soundly_and_keep_console_and_report_alike) {
  int errors = 0;
  int data_sets = 0;
  int alone = 0;
  const fs::path data_file = folder_ / "data.dat";
  for (int c = 0; c < case_count; ++c) {
    const std::uint32_t seed = first_seed + static_cast<std::uint32_t>(c);
    const GeneratedFile input = InputGenerator(seed).file();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", input:\n" + input.text);
    write_file(data_file, input.text);
    const RunOutcome run = run_over(folder_, data_file, folder_ / ("report-" + std::to_string(c) + ".txt"));
    check_run(run);
    if (run.status == 1) ++errors;
    if (run.report.find(std::string(72, '*')) != std::string::npos) ++data_sets;
    if (input.clean) {
      EXPECT_EQ(run.status, 0) << "a well-formed file ended with an error: " << run.error;
      // every data set reports the same on its own as after the others: nothing reaches it from them
      const std::vector<std::string> parts = data_set_parts(run.report);
      EXPECT_EQ(parts.size(), input.data_sets.size());
      if (c % 4 == 0) {
        for (std::size_t d = 0; d < input.data_sets.size() && d < parts.size(); ++d) {
          write_file(data_file, input.crlf ? InputGenerator::with_crlf(input.data_sets[d]) : input.data_sets[d]);
          const RunOutcome single = run_over(folder_, data_file, folder_ / ("alone-" + std::to_string(c) + ".txt"));
          const std::vector<std::string> single_parts = data_set_parts(single.report);
          ASSERT_EQ(single_parts.size(), 1u);
          EXPECT_EQ(single_parts[0], parts[d]) << "data set " << d + 1 << " reports differently after the others";
          ++alone;
        }
      }
    }
    if (HasFailure()) break;
  }
  // the mix must reach both endings and the data-set paths, or the test proves little
  EXPECT_GT(errors, case_count / 20);
  EXPECT_LT(errors, case_count / 2);
  EXPECT_GT(data_sets, case_count / 2);
  EXPECT_GT(alone, case_count / 4);
}

// Files larger than the reader's block, built from well-formed data sets, with the block's end put at
// every place around the start of one header record (on its line's carriage return or line feed,
// between fields, inside one): each data set must report as it does on its own.
TEST_F(RandomRuns, read_records_across_the_input_blocks_as_within_one) {
  const fs::path data_file = folder_ / "data.dat";
  std::vector<std::string> pool;
  std::vector<std::string> pool_parts;
  for (std::uint32_t seed = first_seed + 500000; pool.size() < 40; ++seed) {
    const GeneratedFile input = InputGenerator(seed).file();
    if (!input.clean) continue;
    for (const std::string& data_set : input.data_sets) {
      write_file(data_file, data_set);
      const RunOutcome single = run_over(folder_, data_file, folder_ / "pool.txt");
      const std::vector<std::string> parts = data_set_parts(single.report);
      if (single.status != 0 || parts.size() != 1 || data_set.size() > 2000) continue;
      pool.push_back(data_set);
      pool_parts.push_back(parts[0]);
    }
  }
  constexpr auto block = static_cast<std::ptrdiff_t>(RecordReader::block_size);
  std::mt19937 random(first_seed);
  int files = 0;
  for (const bool crlf : {false, true}) {
    for (int place = -2; place <= 8; ++place) {
      const auto pool_entry = [&] { return std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random); };
      const auto in_form = [&](const std::string& text) { return crlf ? InputGenerator::with_crlf(text) : text; };
      std::string text;
      std::vector<std::size_t> chosen;
      // the data set that straddles the block's end gets blanks after its title, which no report shows
      std::string header;
      while (true) {
        const std::size_t d = pool_entry();
        const std::string data_set = in_form(pool[d]);
        const std::size_t line_end = crlf ? 2 : 1;
        const std::size_t title_end = data_set.find('\n') + 1 - line_end;
        const auto header_start = static_cast<std::ptrdiff_t>(text.size() + title_end + line_end);
        const std::ptrdiff_t blanks = block - place - header_start;
        ASSERT_GE(blanks, 0);
        chosen.push_back(d);
        if (blanks > 3000) {
          text += data_set;
          continue;
        }
        text += data_set.substr(0, title_end) + std::string(static_cast<std::size_t>(blanks), ' ') +
                data_set.substr(title_end);
        header = data_set.substr(title_end + line_end, data_set.find('\n', title_end + line_end) - (title_end + line_end));
        break;
      }
      ASSERT_EQ(text.substr(static_cast<std::size_t>(block - place), header.size()), header);
      for (int more = 0; more < 5; ++more) {
        chosen.push_back(pool_entry());
        text += in_form(pool[chosen.back()]);
      }
      SCOPED_TRACE("block end " + std::to_string(place) + " bytes before a header record" + (crlf ? ", CR LF" : ""));
      write_file(data_file, text);
      const RunOutcome run = run_over(folder_, data_file, folder_ / ("large-" + std::to_string(files++) + ".txt"));
      check_run(run);
      EXPECT_EQ(run.status, 0) << run.error;
      const std::vector<std::string> parts = data_set_parts(run.report);
      ASSERT_EQ(parts.size(), chosen.size());
      for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(parts[i], pool_parts[chosen[i]]) << "data set " << i + 1;
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quillmere
