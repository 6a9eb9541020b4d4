#include "fittool/program/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "fittool/write/atomic_file.h"
#include "fittool/program/run.h"

namespace quillmere::fittool {

namespace {

constexpr std::string_view program = "quillmere-fit";

// A real of the command line as a whole; not_available when the text is not one.
double real_argument(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() ? value : std::nan("");
}

// The items of a comma-separated list, empty ones kept.
std::vector<std::string> comma_items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from)) {
    items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  items.push_back(text.substr(from));
  return items;
}

std::string shown(const std::string& item) { return item.empty() ? std::string("(empty)") : item; }

// The comma-separated reals of text, each strictly between low and high, into values; false with error
// naming the first that is not.
bool real_list(const std::string& text, const char* what, double low, double high, std::vector<double>& values,
               std::string& error) {
  values.clear();
  for (const std::string& item : comma_items(text)) {
    const double value = real_argument(item);
    if (!(value > low && value < high)) {
      error = std::string(what) + " " + shown(item) + (high == 1.0 ? " is not between 0 and 1" : " is not above 0");
      return false;
    }
    values.push_back(value);
  }
  return true;
}

// The comma-separated unit sizes of text (whole numbers from 1) into sizes; false with error naming the
// first that is not one.
bool size_list(const std::string& text, std::vector<std::int64_t>& sizes, std::string& error) {
  sizes.clear();
  for (const std::string& item : comma_items(text)) {
    char* end = nullptr;
    const long long value = std::strtoll(item.c_str(), &end, 10);
    if (item.empty() || end != item.c_str() + item.size() || value < 1 || value > 2147483647) {
      error = "the unit size " + shown(item) + " is not a whole number from 1 to 2147483647";
      return false;
    }
    sizes.push_back(value);
  }
  return true;
}

// Two destinations that would overwrite each other, or an input, are a mistake on the command line.
std::string clashing_destinations(const RunOptions& options) {
  const std::pair<const char*, const std::string*> destinations[] = {
      {"--output", &options.output}, {"--tables", &options.tables}, {"--json", &options.json},
      {"--to-fixed", &options.to_fixed}, {"--compare-output", &options.compare_output}, {"--html", &options.html},
      {"--power-law", &options.power_law}, {"--sample-size", &options.sample_size}};
  const auto same_file = [](const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
  };
  for (std::size_t i = 0; i < std::size(destinations); ++i) {
    const std::string& a = *destinations[i].second;
    if (a.empty()) continue;
    for (std::size_t j = i + 1; j < std::size(destinations); ++j) {
      const std::string& b = *destinations[j].second;
      if (!b.empty() && same_file(a, b))
        return std::string(destinations[i].first) + " and " + destinations[j].first + " both name " +
               (a == "-" ? "standard output" : a);
    }
    if (a == "-") continue;
    for (const std::string& file : options.files)
      if (file != "-" && same_file(a, file))
        return std::string(destinations[i].first) + " names the input file " + file;
  }
  int standard_inputs = 0;
  for (const std::string& file : options.files) standard_inputs += file == "-" ? 1 : 0;
  if (standard_inputs > 1) return "standard input (-) is named more than once";
  return {};
}

}  // namespace

std::string help_text() {
  return R"(Usage: quillmere-fit [OPTION]... FILE...
Fit the beta-binomial and binomial distributions to every data set of each FILE
(a classic fixed-column data file, or comma-, tab- or semicolon-separated text
with columns x and n, optional count and set) and write one row of results per
data set as CSV to standard output. With FILE -, read standard input.

  -o, --output=FILE        write the results table to FILE
      --tables=FILE        write observed and expected frequencies by x to FILE
      --json=FILE          write the results as one JSON document to FILE
      --to-fixed=FILE      write the data sets as a classic fixed-column file;
                             alone, it converts without analysing
                           (FILE - in these four is standard output; the
                             results table is then written only with --output)
      --html=FILE          write a results page with every figure to FILE
      --svg=DIR            write each data set's figures as SVG files to DIR
      --format=FORMAT      fixed or delimited (default: decided by the content)
      --x=COL --n=COL --count=COL --set=COL  other columns in these roles
      --level=L            confidence level of the profile-likelihood
                             intervals, 0 < L < 1 (default 0.95)
      --no-intervals       leave out the profile-likelihood intervals
      --min-expected=E     pool goodness-of-fit classes expected below E
                             (default 5, or a classic file's own field)
      --bootstrap=B        bootstrap p-values of the LR and goodness-of-fit
      --seed=S               tests, B replicates per data set, from seed S (1)
      --threads=T          threads working in parallel (default: every core)
      --compare            LR tests of a common p, theta and model across
                             the data sets, and of a common p for each pair
      --compare-output=FILE  write the comparisons (implies --compare)
      --power-law=FILE     write the binary power law across the data sets
      --sample-size=FILE   write the units needed for each --cv=C,... (0.1,0.2)
                             at --p-grid=P,... and --unit-size=N,...
  -h, --help; --version    display this help; the version, and exit

Output files are written whole or not at all, and not when an input has errors.

Exit status:
 0  every data set was analysed (and converted, with --to-fixed)
 1  a file could not be read or had errors, a data set was rejected or did not
    converge, or an output could not be written
 2  the command line was wrong
)";
}

std::optional<int> parse_command_line(int argc, const char* const* argv, RunOptions& options, std::string& out,
                                      std::string& err) {
  CLI::App app{"", std::string(program)};
  const CLI::Validator column_name(
      [](const std::string& text) {
        return text.find_first_not_of(" \t") == std::string::npos ? "the column name is empty" : std::string();
      },
      "COL");
  app.set_help_flag();
  bool help = false;
  bool version = false;
  bool no_intervals = false;
  std::string format;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("-o,--output", options.output);
  app.add_option("--tables", options.tables);
  app.add_option("--json", options.json);
  app.add_option("--to-fixed", options.to_fixed);
  app.add_option("--html", options.html);
  app.add_option("--svg", options.svg_dir);
  app.add_option("--format", format)->check(CLI::IsMember({"fixed", "delimited"}));
  app.add_option("--x", options.x_column)->check(column_name);
  app.add_option("--n", options.n_column)->check(column_name);
  app.add_option("--count", options.count_column)->check(column_name);
  app.add_option("--set", options.set_column)->check(column_name);
  app.add_option("--level", options.level)
      ->check(CLI::Validator(
          [](const std::string& text) {
            const double level = real_argument(text);
            return level > 0.0 && level < 1.0 ? std::string()
                                              : text + " is not a level between 0 and 1 (95 % is 0.95)";
          },
          "L"));
  app.add_option("--min-expected", options.min_expected)
      ->check(CLI::Validator(
          [](const std::string& text) {
            const double value = real_argument(text);
            return value > 0.0 && std::isfinite(value) ? std::string()
                                                        : "the minimum expected frequency " + text + " is not above 0";
          },
          "E"));
  app.add_flag("--no-intervals", no_intervals);
  app.add_option("--bootstrap", options.bootstrap)->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 40));
  app.add_option("--seed", options.seed);
  app.add_option("--threads", options.threads)->check(CLI::Range(1u, 4096u));
  app.add_flag("--compare", options.compare);
  app.add_option("--compare-output", options.compare_output);
  app.add_option("--power-law", options.power_law);
  app.add_option("--sample-size", options.sample_size);
  std::string cvs, p_grid, unit_sizes;
  app.add_option("--cv", cvs);
  app.add_option("--p-grid", p_grid);
  app.add_option("--unit-size", unit_sizes);
  app.add_option("FILE", options.files);
  app.allow_extras(false);

  const auto usage_error = [&](const std::string& what) {
    err = std::string(program) + ": " + what + "\nTry '" + std::string(program) + " --help' for more information.\n";
    return exit_usage;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }
  if (help) {
    out = help_text();
    return exit_analysed;
  }
  if (version) {
    out = std::string(program) + " " + QUILLMERE_VERSION + "\n";
    return exit_analysed;
  }
  if (options.files.empty()) return usage_error("no input file (name one, or - for standard input)");
  if (format == "fixed") options.format = InputFormat::fixed;
  if (format == "delimited") options.format = InputFormat::delimited;
  options.intervals = !no_intervals;
  if (!options.compare_output.empty()) options.compare = true;
  if (options.compare && options.compare_output.empty() && options.json.empty()) {
    return usage_error("--compare writes its table to --compare-output FILE or into --json FILE");
  }
  std::string list_error;
  if (!cvs.empty() && !real_list(cvs, "the coefficient of variation", 0.0, INFINITY, options.cvs, list_error)) {
    return usage_error("--cv: " + list_error);
  }
  if (!p_grid.empty() && !real_list(p_grid, "the incidence", 0.0, 1.0, options.p_grid, list_error)) {
    return usage_error("--p-grid: " + list_error);
  }
  if (!unit_sizes.empty() && !size_list(unit_sizes, options.unit_sizes, list_error)) {
    return usage_error("--unit-size: " + list_error);
  }
  if ((!cvs.empty() || !p_grid.empty() || !unit_sizes.empty()) && options.sample_size.empty() && options.html.empty()) {
    return usage_error("--cv, --p-grid and --unit-size are for --sample-size FILE and the page of --html FILE");
  }
  if (options.html == "-") return usage_error("--html writes a file, not standard output");
  if (options.svg_dir == "-") return usage_error("--svg names a folder, not standard output");
  if (const std::string clash = clashing_destinations(options); !clash.empty()) return usage_error(clash);
  return std::nullopt;
}

int tool_main(int argc, const char* const* argv) {
  RunOptions options;
  std::string out;
  std::string err;
  if (const std::optional<int> status = parse_command_line(argc, argv, options, out, err)) {
    write_all(STDOUT_FILENO, out);
    write_all(STDERR_FILENO, err);
    return *status;
  }
  remove_temporary_files_on_signals();
  return run(options, Streams{});
}

}  // namespace quillmere::fittool
