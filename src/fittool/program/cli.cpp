/*
 * Turns the words of the command line into a checked RunOptions and starts the analysis with it.
 * tool_main hands argv to parse_command_line, which binds the options to fields through
 * register_options, lets the CLI11 parser check single values, and then checks what depends on
 * several of them. Values that need more work wait in ParsedWords as text until they are
 * converted. Parsing ends either with nothing, and the run starts, or with an exit status and a
 * text for standard output or standard error. The path helpers compare destinations by the file
 * they lead to, not by spelling.
 */
#include "fittool/program/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "fittool/figures/figure_kinds.h"
#include "fittool/figures/scales.h"
#include "fittool/write/atomic_file.h"
#include "fittool/program/run.h"
#include "io/standard_descriptors.h"

namespace quillmere::fittool {

namespace {

// Used for the usage messages, the version line and the recorded command line. The help text
// spells the name out itself, so a rename has to be made there too.
constexpr std::string_view program = "quillmere-fit";

// A real of the command line as a whole; not_available when the text is not one.
double real_argument(const std::string& text) {
  // strtod stops at the first character it cannot use, so the end pointer has to reach the end of
  // the text: "0.5x" stops at x and gives NaN. Spellings such as "inf" and "nan" do get through,
  // which is why the callers test ranges. NaN fails each comparison, so a test written as "inside
  // the range" refuses it too.
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() ? value : std::nan("");
}

// The items of a comma-separated list, empty ones kept.
std::vector<std::string> comma_items(const std::string& text) {
  // There is one item more than there are commas: "1,,2" gives "1", "" and "2", and an empty text
  // gives one empty item. Keeping the empty ones lets the list readers refuse a doubled or
  // trailing comma instead of passing over it.
  std::vector<std::string> items;
  std::size_t from = 0;
  for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from)) {
    items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  items.push_back(text.substr(from));
  return items;
}

// An empty item would leave a hole in an error message, so it is given a visible form.
std::string shown(const std::string& item) { return item.empty() ? std::string("(empty)") : item; }

// The comma-separated reals of text, each strictly between low and high, into values; false with error
// naming the first that is not.
bool real_list(const std::string& text, const char* what, double low, double high, std::vector<double>& values,
               std::string& error) {
  // Values read before a bad item stay in the list, so its content counts only when the result is
  // true.
  values.clear();
  for (const std::string& item : comma_items(text)) {
    const double value = real_argument(item);
    // Written as the negation of "inside" so that NaN, for which both comparisons are false, is
    // refused. With high at infinity, "inf" and numbers too large for a double fail as well, since
    // infinity is not below itself.
    if (!(value > low && value < high)) {
      // The wording is chosen by high alone: 1.0 means a proportion, and any other bound is
      // reported as "not above 0". A caller with a different upper bound needs a message of its
      // own.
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
    // strtoll saturates on overflow instead of wrapping, so a number with too many digits still
    // lands above 2147483647 and is refused. The empty item is tested separately because for it
    // the end pointer equals the end of the text although nothing was read.
    if (item.empty() || end != item.c_str() + item.size() || value < 1 || value > 2147483647) {
      error = "the unit size " + shown(item) + " is not a whole number from 1 to 2147483647";
      return false;
    }
    sizes.push_back(value);
  }
  return true;
}

// Where a path leads: the device and inode of the file when it exists, else the absolute path with
// the links of the part that exists resolved and "." and ".." taken out; so "a.csv", "./a.csv" and
// "dir/../a.csv" lead to one place whether a.csv exists yet or not.
struct PathPlace {
  // Decides which of the other fields count: device and inode when true, resolved when false. A
  // default PathPlace stands for no file at all, and two of them would compare equal, so callers
  // skip empty names and "-" before comparing.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::filesystem::path resolved;
};

PathPlace place_of(const std::string& path) {
  PathPlace place;
  struct stat status {};
  // stat follows symbolic links, so a link and its target give the same device and inode, as do
  // two hard links to one file. Comparing path texts would miss both cases.
  if (::stat(path.c_str(), &status) == 0) {
    place.exists = true;
    place.device = status.st_dev;
    place.inode = status.st_ino;
    return place;
  }
  std::error_code error;
  // weakly_canonical resolves the links in the leading part of the path that exists and tidies the
  // rest by text alone, so it works for an output that is still to be created. If it fails, the
  // absolute path is only tidied as text, without following links.
  place.resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  if (error) place.resolved = std::filesystem::absolute(path, error).lexically_normal();
  // "figures/" is the folder "figures"
  if (!place.resolved.has_filename()) place.resolved = place.resolved.parent_path();
  return place;
}

bool same_place(const PathPlace& a, const PathPlace& b) {
  // A file that exists and one that does not cannot be the same file, and their filled fields have
  // nothing in common to compare.
  if (a.exists != b.exists) return false;
  return a.exists ? a.device == b.device && a.inode == b.inode : a.resolved == b.resolved;
}

// A whole-number option: text must be digits alone (no sign, point or exponent) within [low, high],
// and is handed on without leading zeros (which the parser would take for an octal prefix); what says
// what the number counts, for the message.
CLI::Validator whole_number(std::uint64_t low, std::uint64_t high, std::string what) {
  // The parser takes an empty string as acceptance and any other text as the error message. The
  // lambda may rewrite the text, so this validator is attached with transform, where check would
  // drop the rewritten form.
  return CLI::Validator(
      [low, high, what](std::string& text) {
        const std::string expected = " (" + what + ": a whole number from " + std::to_string(low) + " to " +
                                     std::to_string(high) + ")";
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
          return text + " is not a whole number" + expected;
        // compared as digits, so that no value wraps or saturates on its way to a number
        const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
        const std::string limit = std::to_string(high);
        // Without leading zeros the longer number is the larger one, and numbers of equal length
        // sort as text. With high 4096, "10000" is refused by length and "4097" by text order.
        // Only then does stoull run, on a value known to be at most high, so it cannot throw for
        // being out of range.
        if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit) ||
            std::stoull(digits) < low)
          return text + " is out of range" + expected;
        text = digits;
        return std::string();
      },
      "N");
}

// A size in bytes: a whole number with an optional K, M, G or T (powers of 1024), handed on as bytes.
CLI::Validator byte_size() {
  return CLI::Validator(
      [](std::string& text) {
        const std::string expected = " (a size in bytes, a whole number with an optional K, M, G or T, as 4G)";
        std::string digits = text;
        int shift = 0;
        if (!digits.empty()) {
          const std::string units = "KMGT";
          // The position in "KMGT" gives the power of 1024: for "4G" the unit is at 2, the shift
          // is 30 and the result is 4 * 2^30 = 4294967296. Either case is accepted. A unit without
          // a number leaves no digits and is refused below.
          const std::size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
          if (unit != std::string::npos) {
            shift = 10 * static_cast<int>(unit + 1);
            digits.pop_back();
          }
        }
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
          return text + " is not a size" + expected;
        digits = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
        constexpr std::uint64_t most = std::uint64_t{1} << 62;
        // Any number of 19 digits fits in 64 bits, so the length test has to come first to keep
        // stoull from throwing. Comparing with most shifted right, rather than shifting the value
        // left, finds an excess before bits are lost: with G the largest number is 2^62 / 2^30 =
        // 4294967296. Zero is refused.
        if (digits.size() > 19 || std::stoull(digits) > (most >> shift) || std::stoull(digits) == 0)
          return text + " is out of range" + expected;
        text = std::to_string(std::stoull(digits) << shift);
        return std::string();
      },
      "SIZE");
}

// Two destinations that would overwrite each other, or an input, are a mistake on the command line.
std::string clashing_destinations(const RunOptions& options) {
  // The result is the message for the first clash found, or an empty string when there is none.
  // The order of this table decides which option is named first.
  const std::pair<const char*, const std::string*> destinations[] = {
      {"--output", &options.output}, {"--tables", &options.tables}, {"--json", &options.json},
      {"--to-fixed", &options.to_fixed}, {"--compare-output", &options.compare_output}, {"--html", &options.html},
      {"--power-law", &options.power_law}, {"--sample-size", &options.sample_size},
      {"--coefficients", &options.coefficients}, {"--term-tests", &options.term_tests}, {"--fitted", &options.fitted},
      {"--svg", &options.svg_dir}};
  // Each path is looked up once here, ahead of the pairwise loop. Entries for an unset destination
  // or "-" keep the default place, and the loops below skip them before calling same_place.
  std::vector<PathPlace> places(std::size(destinations));
  for (std::size_t i = 0; i < std::size(destinations); ++i) {
    const std::string& name = *destinations[i].second;
    if (!name.empty() && name != "-") places[i] = place_of(name);
  }
  std::vector<PathPlace> input_places;
  for (const std::string& file : options.files) input_places.push_back(file == "-" ? PathPlace{} : place_of(file));
  for (std::size_t i = 0; i < std::size(destinations); ++i) {
    const std::string& a = *destinations[i].second;
    if (a.empty()) continue;
    for (std::size_t j = i + 1; j < std::size(destinations); ++j) {
      const std::string& b = *destinations[j].second;
      // Standard output and a file cannot clash, so only pairs of the same kind go on. Two times
      // "-" is a clash without any look at the paths.
      if (b.empty() || (a == "-") != (b == "-")) continue;
      if (a == "-" || same_place(places[i], places[j]))
        return std::string(destinations[i].first) + " and " + destinations[j].first + " both name " +
               (a == "-" ? "standard output" : a == b ? a : a + " (as " + b + ")");
    }
    if (a == "-") continue;
    for (std::size_t k = 0; k < options.files.size(); ++k)
      if (options.files[k] != "-" && same_place(places[i], input_places[k]))
        return std::string(destinations[i].first) + " names the input file " + options.files[k];
  }
  // Standard input can be read through only once, so a second "-" would find nothing left.
  int standard_inputs = 0;
  for (const std::string& file : options.files) standard_inputs += file == "-" ? 1 : 0;
  if (standard_inputs > 1) return "standard input (-) is named more than once";
  return {};
}

// The arguments as a shell would take them back: each one with more than letters, digits and
// -_./=:,+@% in single quotes. --threads is left out: it changes no byte of any output.
std::string command_line(int argc, const char* const* argv) {
  // Starts from the fixed name instead of argv[0], so the line does not depend on the path the
  // tool was started by.
  std::string line = std::string(program);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The value follows as a word of its own here and has to be skipped with the option, or it
    // would look like an input file. The form with "=" is one word and is dropped just below.
    if (argument == "--threads") {
      ++i;
      continue;
    }
    if (argument.rfind("--threads=", 0) == 0) continue;
    line += ' ';
    const bool plain = !argument.empty() && argument.find_first_not_of(
                                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@%") ==
                                                std::string_view::npos;
    if (plain) {
      line += argument;
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote in the argument closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument is not
    // plain and comes out as '', so it is not lost.
    for (const char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace

// This text is written by hand, apart from register_options. An option, default or limit that
// changes there or in RunOptions has to be changed here as well. It is a raw string, so spaces and
// line breaks are printed as they stand.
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
      --svg=DIR, --png=DIR, --pdf=DIR  write each data set's figures as SVG,
                             PNG (--png-resolution=DPI, default 300) or PDF
      --figure-width=W     the figures' width, as 85mm or 640px (default 640px)
      --font-size=PT       their text size in points at that width (default 9)
      --no-figure-titles   no heading line in the figure files
      --unit-name=NAME, --observation-name=NAME  what a unit and an observation
                             are in the axis titles (NAME/PLURAL: leaf/leaves)
      --format=FORMAT      fixed or delimited (default: decided by the content)
      --p-model=TERMS, --theta-model=TERMS  regress logit p and log theta on
                             columns, terms as in R (a + b, a*b, factor(a))
      --coefficients=FILE, --term-tests=FILE, --fitted=FILE  their tables
      --x=COL --n=COL --count=COL --set=COL  other columns in these roles
      --level=L            confidence level of the profile-likelihood
                             intervals, 0 < L < 1 (default 0.95)
      --no-intervals       leave out the profile-likelihood intervals
      --min-expected=E     pool goodness-of-fit classes expected below E
                             (default 5, or a classic file's own field)
      --bootstrap=B --seed=S  bootstrap p-values of the tests from B replicates
                             per data set (e.g. 999), seed S (default 1)
      --threads=T          threads working in parallel (default: every core)
      --copy-limit=SIZE    most bytes read from a pipe or stdin (default 1G)
      --compare            LR tests of a common p, theta and model across
                             the data sets, and of a common p for each pair
      --compare-output=FILE  write the comparisons (implies --compare)
      --power-law=F --sample-size=F  power law; units: --cv --p-grid --unit-size
  -h, --help, --version    display this help, or the version, and exit

Output files are written whole or not at all. Every input is checked first:
when one cannot be read or has errors, nothing is written, standard output
and figures included.

Exit status:
 0  every data set was analysed (and converted, with --to-fixed)
 1  a file could not be read or had errors, a data set was rejected or did not
    converge, or an output could not be written
 2  the command line was wrong
)";
}

namespace {

// What the command line gives besides RunOptions' own fields, before it is checked and turned into them.
struct ParsedWords {
  // These fields are targets that the parser writes to by reference, so the object has to outlive
  // the call to parse.
  bool help = false;
  bool version = false;
  bool no_intervals = false;
  bool no_figure_titles = false;
  // Empty when the option is absent, else "fixed" or "delimited", since the parser admits no other
  // word.
  std::string format;
  std::string figure_width;
  std::string p_model;
  std::string theta_model;
  // comma-separated lists of the sample sizes
  std::string cvs;
  std::string p_grid;
  std::string unit_sizes;
};

// Registers every option of the command line with app, each bound to where its value goes.
void register_options(CLI::App& app, RunOptions& options, ParsedWords& words) {
  // Refuses a name that is empty or made of blanks and tabs only. Whether a data file has such a
  // column is not checked here.
  const CLI::Validator column_name(
      [](const std::string& text) {
        return text.find_first_not_of(" \t") == std::string::npos ? "the column name is empty" : std::string();
      },
      "COL");
  // Called without a name, this removes the parser's built-in help flag. That flag reports itself
  // by throwing a kind of ParseError, which parse_command_line would turn into a usage error; as a
  // plain flag, help is handled after parsing.
  app.set_help_flag();
  app.add_flag("-h,--help", words.help);
  app.add_flag("--version", words.version);
  app.add_option("-o,--output", options.output);
  app.add_option("--tables", options.tables);
  app.add_option("--json", options.json);
  app.add_option("--to-fixed", options.to_fixed);
  app.add_option("--html", options.html);
  app.add_option("--svg", options.svg_dir);
  app.add_option("--png", options.png_dir);
  app.add_option("--pdf", options.pdf_dir);
  app.add_option("--png-resolution", options.png_resolution)
      ->check(CLI::Validator(
          [](const std::string& text) {
            const double dpi = real_argument(text);
            return dpi >= 72.0 && dpi <= 1200.0 ? std::string()
                                                 : "the resolution " + text + " is not from 72 to 1200 dots per inch";
          },
          "DPI"));
  app.add_option("--figure-width", words.figure_width);
  app.add_option("--font-size", options.font_size_pt)
      ->check(CLI::Validator(
          [](const std::string& text) {
            const double size = real_argument(text);
            return size >= 4.0 && size <= 36.0 ? std::string() : "the font size " + text + " is not from 4 to 36 points";
          },
          "PT"));
  app.add_flag("--no-figure-titles", words.no_figure_titles);
  app.add_option("--unit-name", options.unit_name);
  app.add_option("--observation-name", options.observation_name);
  app.add_option("--format", words.format)->check(CLI::IsMember({"fixed", "delimited"}));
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
            // The finite test is needed besides the lower bound, because "inf" is above 0 and
            // would pass.
            return value > 0.0 && std::isfinite(value) ? std::string()
                                                        : "the minimum expected frequency " + text + " is not above 0";
          },
          "E"));
  app.add_flag("--no-intervals", words.no_intervals);
  app.add_option("--bootstrap", options.bootstrap)->transform(whole_number(1, std::uint64_t{1} << 40, "replicates"));
  // The whole 64-bit range is open to the seed. Its upper limit, 18446744073709551615, is the case
  // for which whole_number compares digits: one more would not fit the type.
  app.add_option("--seed", options.seed)->transform(whole_number(0, std::numeric_limits<std::uint64_t>::max(), "the seed"));
  app.add_option("--threads", options.threads)->transform(whole_number(1, 4096, "threads"));
  app.add_option("--copy-limit", options.copy_limit)->transform(byte_size());
  app.add_flag("--compare", options.compare);
  app.add_option("--compare-output", options.compare_output);
  app.add_option("--power-law", options.power_law);
  app.add_option("--sample-size", options.sample_size);
  app.add_option("--cv", words.cvs);
  app.add_option("--p-grid", words.p_grid);
  app.add_option("--unit-size", words.unit_sizes);
  app.add_option("--p-model", words.p_model);
  app.add_option("--theta-model", words.theta_model);
  app.add_option("--coefficients", options.coefficients);
  app.add_option("--term-tests", options.term_tests);
  app.add_option("--fitted", options.fitted);
  // The name has no dashes, so this is the positional argument and collects the input files. It is
  // not marked as required, so that --help and --version work without a file; parse_command_line
  // makes that check itself.
  app.add_option("FILE", options.files);
  app.allow_extras(false);
}

}  // namespace

// Registers the options on a parser that never parses, only to read their names back, so the list
// follows register_options by itself. Short forms are left out, and the positional FILE has no
// long name to give.
std::vector<std::string> option_names() {
  CLI::App app{"", std::string(program)};
  RunOptions options;
  ParsedWords words;
  register_options(app, options, words);
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// Returns nothing when the run should go ahead. Otherwise the value is the exit status, with
// either out or err filled for the caller to print. After an error, options may be partly filled
// and should not be used.
std::optional<int> parse_command_line(int argc, const char* const* argv, RunOptions& options, std::string& out,
                                      std::string& err) {
  CLI::App app{"", std::string(program)};
  ParsedWords words;
  register_options(app, options, words);
  const bool& help = words.help;
  const bool& version = words.version;
  const bool& no_intervals = words.no_intervals;
  const bool& no_figure_titles = words.no_figure_titles;
  const std::string& format = words.format;
  const std::string& figure_width = words.figure_width;
  std::string& p_model = words.p_model;
  std::string& theta_model = words.theta_model;
  const std::string& cvs = words.cvs;
  const std::string& p_grid = words.p_grid;
  const std::string& unit_sizes = words.unit_sizes;

  // Fills err and yields the exit status in one expression, so each check can return its result
  // directly.
  const auto usage_error = [&](const std::string& what) {
    err = std::string(program) + ": " + what + "\nTry '" + std::string(program) + " --help' for more information.\n";
    return exit_usage;
  };
  try {
    // Values are checked during this call, so a refused value ends in a usage error even when
    // --help is also given.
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
  // The comparisons can go to a table of their own or into the JSON document. With neither named
  // they would be computed and shown nowhere, so the bare flag is refused.
  if (options.compare && options.compare_output.empty() && options.json.empty()) {
    return usage_error("--compare writes its table to --compare-output FILE or into --json FILE");
  }
  std::string list_error;
  // An empty text counts as "not given" and leaves the list in options as it was. The two bounds
  // also pick the wording of the message in real_list.
  if (!cvs.empty() && !real_list(cvs, "the coefficient of variation", 0.0, INFINITY, options.cvs, list_error)) {
    return usage_error("--cv: " + list_error);
  }
  if (!p_grid.empty() && !real_list(p_grid, "the incidence", 0.0, 1.0, options.p_grid, list_error)) {
    return usage_error("--p-grid: " + list_error);
  }
  if (!unit_sizes.empty() && !size_list(unit_sizes, options.unit_sizes, list_error)) {
    return usage_error("--unit-size: " + list_error);
  }
  // The lists serve only the sample-size table and the results page, so giving one without either
  // output is treated as a mistake instead of being ignored.
  if ((!cvs.empty() || !p_grid.empty() || !unit_sizes.empty()) && options.sample_size.empty() && options.html.empty()) {
    return usage_error("--cv, --p-grid and --unit-size are for --sample-size FILE and the page of --html FILE");
  }
  options.figure_titles = !no_figure_titles;
  if (!figure_width.empty()) {
    // The length test keeps a bare "mm" or "px" from being cut to nothing; it goes to
    // real_argument whole and is refused there.
    const bool mm = figure_width.size() > 2 && figure_width.compare(figure_width.size() - 2, 2, "mm") == 0;
    const bool px = figure_width.size() > 2 && figure_width.compare(figure_width.size() - 2, 2, "px") == 0;
    const double value = real_argument(mm || px ? figure_width.substr(0, figure_width.size() - 2) : figure_width);
    if (!(value > 0.0) || !std::isfinite(value)) {
      return usage_error("--figure-width: " + figure_width + " is not a width such as 85mm or 640px");
    }
    options.figure_width_mm = mm;
    // Widths are kept in points, 72 to the inch, with 25.4 mm or 96 px to the inch: 85mm gives
    // about 240.9 pt and 640px gives 480 pt. A number without a unit is taken as pixels.
    options.figure_width_pt = mm ? value * 72.0 / 25.4 : value * 72.0 / 96.0;
  }
  // The limit is stated for 12 pt text, so the width is scaled to that size first: 480 pt counts
  // as 640 with 9 pt text but only as 160 with 36 pt text. The test stands outside the block above
  // because a larger --font-size alone can make the default width too narrow.
  if (options.figure_width_pt * 12.0 / options.font_size_pt < narrowest_figure) {
    // The same relation solved for the width. The suggestion is rounded up, since one rounded down
    // would be refused again.
    const double needed_pt = narrowest_figure * options.font_size_pt / 12.0;
    return usage_error("figures of " + format_number(options.font_size_pt, 3) + " pt text need a width of at least " +
                       format_number(std::ceil(needed_pt * 25.4 / 72.0), 4) + "mm (" +
                       format_number(std::ceil(needed_pt * 96.0 / 72.0), 4) + "px)");
  }
  // Runs whether or not the options were given, so the defaults in RunOptions have to pass it too.
  // A slash at either end would leave the name or its plural empty.
  for (const std::string* name : {&options.unit_name, &options.observation_name}) {
    if (name->empty() || name->front() == '/' || name->back() == '/' ||
        name->find_first_of("\r\n") != std::string::npos) {
      return usage_error("--unit-name and --observation-name take a name, or NAME/PLURAL (\"leaf/leaves\")");
    }
  }
  options.command_line = command_line(argc, argv);
  for (const auto& [option, text, formula] :
       {std::tuple{"--p-model", &p_model, &options.p_model}, std::tuple{"--theta-model", &theta_model, &options.theta_model}}) {
    // An empty text alone does not show whether the option was used. The count does, so an option
    // given with an empty value still goes to parse_formula.
    if (text->empty() && app.count(option) == 0) continue;
    std::string error;
    std::optional<Formula> parsed = parse_formula(*text, error);
    if (!parsed) return usage_error(std::string(option) + ": " + error);
    *formula = std::move(*parsed);
  }
  // Has to follow the loop above, which stores the formulas that decide whether there is a model.
  if (!options.model()) {
    for (const auto& [option, name] : {std::pair{"--coefficients", &options.coefficients},
                                       std::pair{"--term-tests", &options.term_tests}, std::pair{"--fitted", &options.fitted}})
      if (!name->empty()) return usage_error(std::string(option) + " writes a model's table: give --p-model or --theta-model");
  }
  // These refusals come before the clash check, so that "--html - --output -" is told what is
  // wrong with --html and not that two options share standard output.
  if (options.html == "-") return usage_error("--html writes a file, not standard output");
  if (options.svg_dir == "-") return usage_error("--svg names a folder, not standard output");
  if (options.png_dir == "-") return usage_error("--png names a folder, not standard output");
  if (options.pdf_dir == "-") return usage_error("--pdf names a folder, not standard output");
  if (const std::string clash = clashing_destinations(options); !clash.empty()) return usage_error(clash);
  return std::nullopt;
}

int tool_main(int argc, const char* const* argv) {
  // Comes before any file is opened: a new file gets the lowest free descriptor, so with standard
  // output closed an output file could take its number and receive what is meant for the terminal.
  if (!open_closed_standard_descriptors()) return exit_not_analysed;
  RunOptions options;
  std::string out;
  std::string err;
  // A status here means the work is already over, with help, version or a usage error. At most one
  // of the two texts has content.
  if (const std::optional<int> status = parse_command_line(argc, argv, options, out, err)) {
    write_all(STDOUT_FILENO, out);
    write_all(STDERR_FILENO, err);
    return *status;
  }
  // Installed before run, so the handling is in place by the time output files are being written.
  remove_temporary_files_on_signals();
  // an output that meets the file size limit (ulimit -f) fails its write with "File too large" and
  // the run ends with its message and no temporary file, where the signal would end it at once
  std::signal(SIGXFSZ, SIG_IGN);
  // What runs out outside one data set's analysis ends the run with a message, not an abort: the
  // stack unwinds first, so every temporary file is gone and no output is committed.
  const auto stopped = [](std::string_view why) {
    write_all(STDERR_FILENO, std::string(program) + ": the run stopped: " + std::string(why) +
                                 "; no output file was written\n");
    return exit_not_analysed;
  };
  try {
    return run(options, Streams{});
  } catch (const std::bad_alloc&) {
    return stopped("not enough memory");
  } catch (const std::system_error& error) {
    return stopped(std::string("a system resource ran out (") + error.what() + ")");
  } catch (const std::exception& error) {
    return stopped(error.what());
  }
}

}  // namespace quillmere::fittool
