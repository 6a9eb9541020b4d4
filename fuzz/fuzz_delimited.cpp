// Fuzz entry for the data tool's readers: the input bytes become a file that is read as delimited
// text, then with the format detected (so classic files reach the fixed-column reader too). Every
// data set handed over must hold valid units, every diagnostic must be one line naming the file, two
// readings must agree, a data set handed over must keep within the unit limit, and a data set written
// as a classic file must read back the same. Built twice: with a lowered unit limit, so that short
// inputs reach the limit's errors, and with QUILLMERE_FUZZ_FULL_UNIT_LIMIT the run's own limit, so that
// counts of billions are read as the program reads them (a count is never expanded, so neither asks
// for more memory than its rows).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/model/unit_lists.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/write/write_fixed.h"
#include "fuzz_support.h"

namespace {

using quillmere::fittool::DataSet;
using quillmere::fittool::InputFormat;
using quillmere::fittool::ReadOptions;
using quillmere::fittool::ReadSummary;

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
  quillmere::fuzz::fail("fittool", what, detail);
}

// The folder of the input's files, made once per process and removed at its exit.
const char* work_folder() { return quillmere::fuzz::work_folder("fittool", "fittool-fuzz"); }

void write_file(const std::string& path, const void* bytes, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot write a file", path);
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(fd, at, size);
    if (written <= 0) fail("cannot write a file", path);
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

// A 64-bit FNV-1a digest, to compare two readings without keeping their data sets.
struct Digest {
  std::uint64_t value = 14695981039346656037ull;
  void add(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) value = (value ^ at[i]) * 1099511628211ull;
  }
  void add(std::string_view text) {
    add(text.data(), text.size());
    add("|", 1);
  }
};

void check_diagnostics(const std::vector<std::string>& lines, const std::string& name) {
  if (lines.size() > quillmere::fittool::error_limit + 1) fail("more diagnostics than the limit", name);
  for (const std::string& line : lines) {
    if (!line.starts_with(name + ":")) fail("a diagnostic does not name the file", line);
    if (line.find_first_of("\r\n") != std::string::npos) fail("a diagnostic of more than one line", line);
  }
}

std::int64_t unit_limit() {
#ifdef QUILLMERE_FUZZ_FULL_UNIT_LIMIT
  return quillmere::fittool::ReadOptions{}.unit_limit;
#else
  return std::int64_t{1} << 20;
#endif
}

void check_data_set(const DataSet& data, const std::string& name, std::int64_t expected_number) {
  if (data.file != name) fail("a data set names another file", data.file);
  if (data.set_number != expected_number) fail("data sets handed over out of order", data.title);
  if (data.generation) {
    if (data.layout != "generation" || !data.rows.empty() || !(data.given_p > 0.0 && data.given_p < 1.0) ||
        !(data.given_theta >= 0.0) || data.generated_units < 1 || data.generated_size < 1)
      fail("a generation data set out of range", data.title);
    return;
  }
  if (data.rows.empty()) fail("a data set without units", data.title);
  std::int64_t units = 0;
  for (const quillmere::fittool::UnitRow& row : data.rows) {
    if (row.n < 1 || row.x < 0 || row.x > row.n || row.count < 1) fail("a row of units out of range", data.title);
    units += row.count;
  }
  if (units > unit_limit()) fail("a data set beyond the unit limit", data.title);
  if (!(data.min_expected > 0.0)) fail("a minimum expected frequency of 0 or below", data.title);
}

// Written as a classic file and read back, a data set that fits gives the same units and title.
void check_round_trip(const DataSet& data) {
  std::ostringstream out;
  std::string error;
  if (!quillmere::fittool::write_fixed_file(out, data, quillmere::fittool::detected_as_fixed, error)) {
    if (error.empty() || !out.str().empty()) fail("a refused data set without its reason, or written in part", error);
    return;
  }
  const std::string text = out.str();
  const std::string path = std::string(work_folder()) + "/written.dat";
  write_file(path, text.data(), text.size());
  ReadOptions options;
  options.format = InputFormat::fixed;
  options.min_expected = data.min_expected;
  std::vector<DataSet> read_back;
  const ReadSummary summary = quillmere::fittool::read_data_sets(
      path, "written.dat", options, [&](DataSet&& again) { read_back.push_back(std::move(again)); });
  ::unlink(path.c_str());
  if (!summary.errors.empty()) fail("a written classic file does not read back", summary.errors.front());
  if (read_back.size() != 1) fail("a written classic file reads back as another number of data sets", text);
  const DataSet& again = read_back.front();
  using quillmere::fittool::unit_n;
  using quillmere::fittool::unit_x;
  if (unit_x(again) != unit_x(data) || unit_n(again) != unit_n(data) || again.title != data.title || again.generation != data.generation ||
      again.min_expected != data.min_expected || again.given_p != data.given_p || again.given_theta != data.given_theta ||
      again.generated_units != data.generated_units || again.generated_size != data.generated_size)
    fail("a written classic file reads back as other data", text);
}

std::uint64_t read_and_check(const std::string& path, InputFormat format, bool round_trip) {
  const std::string name = "fuzz.csv";
  ReadOptions options;
  options.format = format;
  options.unit_limit = unit_limit();
  std::int64_t handed_over = 0;
  Digest digest;
  const ReadSummary summary = quillmere::fittool::read_data_sets(path, name, options, [&](DataSet&& data) {
    check_data_set(data, name, ++handed_over);
    digest.add(data.title);
    digest.add(data.layout);
    for (const quillmere::fittool::UnitRow& row : data.rows) {
      const std::int64_t fields[3] = {row.x, row.n, row.count};
      digest.add(fields, sizeof fields);
    }
    if (round_trip && handed_over <= 4) check_round_trip(data);
  });
  if (summary.unreadable) fail("a written file is unreadable", summary.errors.empty() ? "" : summary.errors.front());
  if (summary.data_sets != handed_over) fail("the summary counts other data sets than were handed over", "");
  if (summary.errors.empty() && handed_over == 0) fail("no data set and no error", "");
  check_diagnostics(summary.errors, name);
  check_diagnostics(summary.warnings, name);
  for (const std::string& line : summary.errors) digest.add(line);
  for (const std::string& line : summary.warnings) digest.add(line);
  return digest.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = std::string(work_folder()) + "/input.csv";
  write_file(path, data, size);
  const std::uint64_t delimited = read_and_check(path, InputFormat::delimited, true);
  if (read_and_check(path, InputFormat::delimited, false) != delimited) fail("two readings differ", "delimited");
  read_and_check(path, InputFormat::automatic, true);
  ::unlink(path.c_str());
  return 0;
}
