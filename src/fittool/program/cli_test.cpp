/*
 * Feeds argument lists to the command-line parser inside the test process and checks what comes
 * back: the options filled in, the exit status, and the text meant for output or for errors. The
 * tests go through one helper that builds an argv and gathers the results into one value, so no
 * program is started and nothing is analysed. An empty status means the run would go on, and only
 * then do the tests look at the options. Refused lines are checked by status and by part of the
 * message, so the wording of the parser's errors is fixed here too. Only the test of outputs that
 * are also inputs creates files on disk.
 */
#include "fittool/program/cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmere::fittool {
namespace {

struct Parsed {
  std::optional<int> status;
  RunOptions options;
  std::string out;
  std::string err;
};

// Puts the program name in front as argv[0], so argc is one more than the number of arguments
// given. The argv entries point into the strings of arguments, which therefore must not be changed
// once the pointers are taken.
Parsed parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "quillmere-fit");
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  Parsed parsed;
  parsed.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), parsed.options, parsed.out, parsed.err);
  return parsed;
}

TEST(cli, options_by_the_gnu_conventions) {
  // Mixes values joined by = with values given as the next argument, and options with input files.
  // A lone - counts as a file, and after -- even a name that starts with two dashes does.
  const Parsed all = parse({"--output=r.csv", "--tables", "t.csv", "--json=-", "--to-fixed", "f.dat", "--format",
                            "delimited", "--level=0.9", "--min-expected", "2.5", "--no-intervals", "a.csv", "-", "--",
                            "--odd name.csv"});
  ASSERT_FALSE(all.status) << all.err;
  EXPECT_EQ(all.options.output, "r.csv");
  EXPECT_EQ(all.options.tables, "t.csv");
  EXPECT_EQ(all.options.json, "-");
  EXPECT_EQ(all.options.to_fixed, "f.dat");
  EXPECT_EQ(all.options.format, InputFormat::delimited);
  // Compared exactly, so the parsed text must give the same double as the literal 0.9.
  EXPECT_EQ(all.options.level, 0.9);
  EXPECT_EQ(all.options.min_expected, 2.5);
  EXPECT_FALSE(all.options.intervals);
  EXPECT_EQ(all.options.files, (std::vector<std::string>{"a.csv", "-", "--odd name.csv"}));

  // Only -o and a file are given, so the other values checked are the initial values of
  // RunOptions.
  const Parsed defaults = parse({"-o", "r.csv", "a.csv"});
  ASSERT_FALSE(defaults.status);
  EXPECT_EQ(defaults.options.output, "r.csv");
  EXPECT_EQ(defaults.options.format, InputFormat::automatic);
  EXPECT_EQ(defaults.options.level, 0.95);
  EXPECT_EQ(defaults.options.min_expected, 5.0);
  EXPECT_TRUE(defaults.options.intervals);
}

TEST(cli, usage_errors_end_with_status_2_and_a_pointer_to_help) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // Positions in formulas count from 1: in sqrt(hb) character 5 is the opening parenthesis, and in
  // "a +", three characters long, character 4 is the place just past the end where a name was due.
  const std::vector<Case> cases = {
      {{}, "no input file"},
      {{"--level", "1", "a.csv"}, "1 is not a level between 0 and 1"},
      {{"--level", "95", "a.csv"}, "(95 % is 0.95)"},
      {{"--level", "0.9x", "a.csv"}, "0.9x is not a level"},
      {{"--min-expected", "0", "a.csv"}, "is not above 0"},
      {{"--min-expected", "inf", "a.csv"}, "is not above 0"},
      {{"--format", "csv", "a.csv"}, "--format"},
      {{"--frobnicate", "a.csv"}, "--frobnicate"},
      {{"--p-model", "sqrt(hb)", "a.csv"}, "--p-model: unknown function sqrt (factor and log are known) at character 5"},
      {{"--theta-model", "a +", "a.csv"}, "--theta-model: a column name expected at character 4 of \"a +\""},
      {{"--coefficients", "c.csv", "a.csv"}, "--coefficients writes a model's table: give --p-model or --theta-model"},
      {{"--output"}, "--output"},
      {{"--output", "a.csv", "--tables", "a.csv", "b.csv"}, "--output and --tables both name a.csv"},
      {{"--sample-size", "s.csv", "--cv", "0.1,0", "a.csv"}, "the coefficient of variation 0 is not above 0"},
      {{"--sample-size", "s.csv", "--p-grid", "0.1,1", "a.csv"}, "the incidence 1 is not between 0 and 1"},
      {{"--sample-size", "s.csv", "--unit-size", "10,2.5", "a.csv"}, "the unit size 2.5 is not a whole number"},
      {{"--cv", "0.1", "a.csv"}, "--cv, --p-grid and --unit-size are for --sample-size FILE and the page"},
      {{"--power-law", "a.csv", "a.csv"}, "--power-law names the input file a.csv"},
      // one place by another spelling, whether the file exists yet or not; the folder of --svg too
      {{"--output", "a.csv", "--tables", "./a.csv", "b.csv"}, "--output and --tables both name a.csv (as ./a.csv)"},
      {{"--json", "out/../r.json", "--html", "r.json", "b.csv"}, "--json and --html both name out/../r.json"},
      {{"--html", "figures", "--svg", "./figures/", "b.csv"}, "--html and --svg both name figures (as ./figures/)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Parsed parsed = parse(c.arguments);
    ASSERT_TRUE(parsed.status);
    EXPECT_EQ(*parsed.status, exit_usage);
    // The message belongs in err alone; out stays empty, so a usage error cannot mix with results
    // on standard output.
    EXPECT_EQ(parsed.out, "");
    EXPECT_TRUE(parsed.err.starts_with("quillmere-fit: ")) << parsed.err;
    EXPECT_NE(parsed.err.find(c.says), std::string::npos) << parsed.err;
    EXPECT_TRUE(parsed.err.ends_with("Try 'quillmere-fit --help' for more information.\n")) << parsed.err;
  }
}

TEST(cli, an_output_that_is_an_input_by_any_name_is_refused) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("quillmere-cli-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "sub");
  const std::string input = (folder / "survey.csv").string();
  { std::ofstream(input) << "x,n\n1,2\n"; }
  // The link's path shares only its folder with survey.csv, so comparing cleaned-up path text
  // would not match them; the link has to be followed on disk.
  std::filesystem::create_symlink(input, folder / "link.csv");
  const std::string spellings[] = {(folder / "sub" / ".." / "survey.csv").string(), (folder / "link.csv").string()};
  for (const std::string& output : spellings) {
    SCOPED_TRACE(output);
    const Parsed parsed = parse({"--tables", output, input});
    ASSERT_TRUE(parsed.status);
    EXPECT_EQ(*parsed.status, exit_usage);
    // The message gives the input as it was typed, not the spelling used for the output.
    EXPECT_NE(parsed.err.find("--tables names the input file " + input), std::string::npos) << parsed.err;
  }
  // The destination of --svg is a folder, yet it too is checked against the input files.
  const Parsed figures = parse({"--svg", input, input});
  ASSERT_TRUE(figures.status);
  EXPECT_NE(figures.err.find("--svg names the input file"), std::string::npos) << figures.err;
  std::filesystem::remove_all(folder);
}

// Whole-number options take digits alone within their range: a sign, an exponent or a value beyond
// the range is refused by name rather than wrapped, saturated or rounded, and leading zeros are no
// octal prefix.
TEST(cli, whole_number_options) {
  // The three numbers are compared only in accepted rows; refused rows fill them with 0.
  struct Case {
    std::vector<std::string> arguments;
    const char* says;  // empty: accepted
    std::uint64_t seed;
    std::int64_t bootstrap;
    unsigned threads;
  };
  // The largest seed is 2^64 - 1, and the value one above it would wrap to 0 in 64 bits. The limit
  // for replicates is 2^40, so 1099511627777 is the first value refused. Read as octal, 010 would
  // be 8 and 08 would be invalid; the rows expect 10 and 8.
  const std::vector<Case> cases = {
      {{"--seed", "18446744073709551615"}, "", 18446744073709551615ull, 0, 0},
      {{"--seed", "0"}, "", 0, 0, 0},
      {{"--seed", "010", "--bootstrap", "0999", "--threads", "08"}, "", 10, 999, 8},
      {{"--seed", "18446744073709551616"}, "--seed: 18446744073709551616 is out of range (the seed: a whole number from 0 to 18446744073709551615)", 0, 0, 0},
      {{"--seed", "99999999999999999999999"}, "is out of range", 0, 0, 0},
      {{"--seed", "-1"}, "--seed: -1 is not a whole number (the seed: a whole number from 0 to 18446744073709551615)", 0, 0, 0},
      {{"--seed", "0x10"}, "0x10 is not a whole number", 0, 0, 0},
      {{"--bootstrap", "1e3"}, "--bootstrap: 1e3 is not a whole number (replicates: a whole number from 1 to 1099511627776)", 0, 0, 0},
      {{"--bootstrap", "999.0"}, "999.0 is not a whole number", 0, 0, 0},
      {{"--bootstrap", "0"}, "--bootstrap: 0 is out of range", 0, 0, 0},
      {{"--bootstrap", "1099511627777"}, "1099511627777 is out of range", 0, 0, 0},
      {{"--threads", "4097"}, "--threads: 4097 is out of range (threads: a whole number from 1 to 4096)", 0, 0, 0},
      {{"--threads", " 4"}, "is not a whole number", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Traces the value under test, so each row needs at least an option and its value.
    SCOPED_TRACE(c.arguments[1]);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("a.csv");
    const Parsed parsed = parse(arguments);
    if (*c.says == '\0') {
      ASSERT_FALSE(parsed.status) << parsed.err;
      // A row that sets a seed must put --seed first, otherwise the default of 1 is expected. The
      // defaults of bootstrap and threads are 0, which matches the zeros in rows that leave them
      // out.
      EXPECT_EQ(parsed.options.seed, c.arguments[0] == "--seed" ? c.seed : 1u);
      EXPECT_EQ(parsed.options.bootstrap, c.bootstrap);
      EXPECT_EQ(parsed.options.threads, c.threads);
    } else {
      ASSERT_TRUE(parsed.status);
      EXPECT_EQ(*parsed.status, exit_usage);
      EXPECT_NE(parsed.err.find(c.says), std::string::npos) << parsed.err;
    }
  }
}

// --help fits on a screen of 80 columns (and 50 lines) and says what the exit statuses mean; --version names the
// program and its version.
TEST(cli, lists_of_the_sample_sizes_replace_their_defaults) {
  // A given list takes the place of the default instead of adding to it: --cv 0.05,0.3 leaves two
  // values, not four.
  const Parsed given =
      parse({"--sample-size", "s.csv", "--cv", "0.05,0.3", "--p-grid", "0.5", "--unit-size", "9,20", "a.csv"});
  ASSERT_FALSE(given.status) << given.err;
  EXPECT_EQ(given.options.cvs, (std::vector<double>{0.05, 0.3}));
  EXPECT_EQ(given.options.p_grid, (std::vector<double>{0.5}));
  EXPECT_EQ(given.options.unit_sizes, (std::vector<std::int64_t>{9, 20}));
  EXPECT_EQ(given.options.sample_size, "s.csv");
  const Parsed defaults = parse({"--sample-size", "s.csv", "a.csv"});
  EXPECT_EQ(defaults.options.cvs, (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(defaults.options.p_grid, (std::vector<double>{0.01, 0.02, 0.05, 0.1, 0.2, 0.5}));
  // Unit sizes have no default list; empty stands for the data's own unit size.
  EXPECT_TRUE(defaults.options.unit_sizes.empty());
}

TEST(cli, help_and_version) {
  // No input file is given, yet the status is 0: help is answered before a missing file counts as
  // an error.
  const Parsed help = parse({"--help"});
  ASSERT_TRUE(help.status);
  EXPECT_EQ(*help.status, 0);
  EXPECT_EQ(help.out, help_text());
  std::istringstream lines(help.out);
  int count = 0;
  // getline drops the line break, so the 80 counts the text of the line alone, in bytes.
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_LE(count, 50);
  // every option the parser takes, as it registered them, is in the help
  const std::vector<std::string> options = option_names();
  // Without a lower bound, an empty list would let the loop below pass with nothing checked.
  EXPECT_GE(options.size(), 30u);
  for (const std::string& option : options) {
    SCOPED_TRACE(option);
    // The character after the name must end it, so --n is not taken as documented just because
    // --no-intervals appears.
    EXPECT_TRUE(help.out.find(option + "=") != std::string::npos || help.out.find(option + " ") != std::string::npos ||
                help.out.find(option + ",") != std::string::npos || help.out.find(option + "\n") != std::string::npos)
        << help.out;
  }
  for (const char* part : {"Exit status:", " 0 ", " 1 ", " 2 "}) EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(parse({"-h"}).out, help.out);

  const Parsed version = parse({"--version"});
  ASSERT_TRUE(version.status);
  EXPECT_EQ(*version.status, 0);
  EXPECT_EQ(version.out, std::string("quillmere-fit ") + QUILLMERE_VERSION + "\n");
}

}  // namespace
}  // namespace quillmere::fittool
