// Fuzz entry: the input bytes become a data file, and one whole run goes over it in process, its
// report written to a fresh file and its console to /dev/null. A run must end with status 0 or 1, its
// report must hold no text of a non-finite number other than the report's own markers, and the
// frequencies it generates from a header's p and theta must be a distribution of its units.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/run_program.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view line) {
  quillmere::fuzz::fail("quillmere", what, line);
}

// The folder that holds every run's data and report files (every run unlinks its own).
const char* work_folder() { return quillmere::fuzz::work_folder("quillmere", "quillmere-fuzz"); }

bool write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string read_all(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 1 << 16> block{};
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) break;
    text.append(block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool is_marker_at(std::string_view line, std::size_t hash) {
  for (std::string_view marker : {"1#INF", "1#IND", "1#QNAN", "1#SNAN"})
    if (line.compare(hash - 1, marker.size(), marker) == 0) return true;
  return false;
}

// True when the line shows "nan" or "inf" in any case outside a non-finite marker.
bool shows_non_finite_text(std::string_view line) {
  for (std::size_t i = 0; i + 3 <= line.size(); ++i) {
    const char a = static_cast<char>(line[i] | 0x20);
    const char b = static_cast<char>(line[i + 1] | 0x20);
    const char c = static_cast<char>(line[i + 2] | 0x20);
    if (!((a == 'n' && b == 'a' && c == 'n') || (a == 'i' && b == 'n' && c == 'f'))) continue;
    // "INF" of 1#INF, "NAN" of 1#QNAN and 1#SNAN
    const bool in_marker = (i >= 2 && line[i - 1] == '#' && is_marker_at(line, i - 1)) ||
                           (i >= 3 && line[i - 2] == '#' && is_marker_at(line, i - 2));
    if (!in_marker) return true;
  }
  return false;
}

// The value of a fixed-point field of the report; false unless it is a number of zero or more (not
// negative, not a marker, not asterisks).
bool non_negative_field(std::string_view field, double& value) {
  const std::size_t first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string text(field.substr(first));
  if (text.find_first_not_of("0123456789.") != std::string::npos) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

// The frequencies generated from a header's p and theta: once a table is generated, every row holds
// two frequencies of zero or more, and each column adds up to the number of units within the
// rounding of its printed digits.
class GeneratedTable {
 public:
  void see(std::string_view line) {
    if (line.starts_with("           Number of sampling units=")) {
      unit_count_ = std::strtol(std::string(line.substr(36)).c_str(), nullptr, 10);
    } else if (line == "   (no paramater estimation)") {
      expecting_ = true;
    } else if (expecting_ && line == "   x   Obs Freq    BBD Freq      Bin Freq") {
      in_table_ = true;
      rows_ = 0;
      sums_ = {0.0, 0.0};
    } else if (in_table_ && line.size() == 40) {
      std::array<double, 2> values{};
      if (!non_negative_field(line.substr(20, 6), values[0]) || !non_negative_field(line.substr(34, 6), values[1]))
        fail("a generated frequency that is not a number of zero or more", line);
      sums_[0] += values[0];
      sums_[1] += values[1];
      ++rows_;
    } else if (in_table_) {
      end_table();
    } else if (!line.empty()) {
      expecting_ = false;
    }
  }
  void end_table() {
    if (!in_table_) return;
    in_table_ = expecting_ = false;
    if (unit_count_ <= 0) fail("frequencies generated for no sampling units", std::to_string(unit_count_));
    const double allowed = 0.005 * rows_ + 1e-4 * static_cast<double>(unit_count_) + 0.01;
    for (const double sum : sums_) {
      if (std::fabs(sum - static_cast<double>(unit_count_)) > allowed)
        fail("generated frequencies that do not add up to the number of units",
             std::to_string(sum) + " of " + std::to_string(unit_count_));
    }
  }

 private:
  long unit_count_ = 0;
  bool expecting_ = false;
  bool in_table_ = false;
  int rows_ = 0;
  std::array<double, 2> sums_{};
};

// Checks every report line except the echoed title and data-file name, which are the input's own text.
void check_report(std::string_view report) {
  bool next_is_file_name = false;
  GeneratedTable generated;
  while (!report.empty()) {
    const std::size_t end = report.find("\r\n");
    if (end == std::string_view::npos) fail("report does not end in CR LF", report);
    const std::string_view line = report.substr(0, end);
    report.remove_prefix(end + 2);
    const bool echoed = next_is_file_name || line.starts_with(" Title:  ");
    next_is_file_name = line == " Data are read from file: ";
    if (!echoed && shows_non_finite_text(line)) fail("report shows a non-finite number as text", line);
    if (!echoed) generated.see(line);
  }
  generated.end_table();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned long run_number = 0;
  ++run_number;
  const std::string data_path = std::string(work_folder()) + "/data.dat";
  const std::string report_path = std::string(work_folder()) + "/report-" + std::to_string(run_number) + ".txt";

  const int data_fd = ::open(data_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (data_fd < 0 || !write_all(data_fd, data, size) || ::close(data_fd) != 0) fail("cannot write the data file", data_path);

  // both replies blank: the names come from the arguments
  std::array<int, 2> replies{};
  if (::pipe(replies.data()) != 0) fail("cannot make a pipe", "");
  static constexpr std::uint8_t blank_replies[] = {'\n', '\n'};
  write_all(replies[1], blank_replies, sizeof blank_replies);
  ::close(replies[1]);
  const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::array<std::string_view, 2> arguments{data_path, report_path};

  const int status = quillmere::run_program(arguments, quillmere::ConsoleStreams{replies[0], console, console});
  ::close(replies[0]);
  ::close(console);

  const std::string report = read_all(report_path);
  ::unlink(report_path.c_str());
  ::unlink(data_path.c_str());
  if (status != 0 && status != 1) fail("exit status other than 0 or 1", std::to_string(status));
  check_report(report);
  return 0;
}
