// The run loop through its entry, in process: what each kind of run writes, where, and with what exit
// status; output files whole or absent; the JSON document and the CSV tables carrying the same values.

#include "fittool/program/run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fittool/program/cli.h"
#include "fittool/write/csv_records.h"

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

const fs::path source_dir = QUILLMERE_SOURCE_DIR;
const fs::path reference_dir = source_dir / "src" / "fittool" / "testdata" / "reference";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A folder of its own for each run; standard streams in a folder beside it, so the run's folder
// holds only what the run made.
class RunFolder {
 public:
  RunFolder() {
    root_ = fs::temp_directory_path() / ("fittool-run-" + std::to_string(::getpid()) + "-" + std::to_string(count_++));
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
    fs::create_directories(root_ / "streams");
  }
  ~RunFolder() { fs::remove_all(root_); }
  fs::path at(const std::string& name) const { return root_ / "run" / name; }
  std::set<std::string> names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "run")) names.insert(entry.path().filename().string());
    return names;
  }

  struct Outcome {
    int status = -1;
    std::string output;
    std::string error;
  };

  // Runs the tool's command line (without the program's name) with standard input from input.
  Outcome run(std::vector<std::string> arguments, const std::string& input = "") const {
    write_file(root_ / "streams" / "stdin", input);
    const int in = ::open((root_ / "streams" / "stdin").c_str(), O_RDONLY);
    const int out = ::open((root_ / "streams" / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((root_ / "streams" / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    arguments.insert(arguments.begin(), "quillmere-fit");
    std::vector<const char*> argv;
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    const fs::path previous = fs::current_path();
    fs::current_path(root_ / "run");
    RunOptions options;
    std::string help;
    std::string usage;
    Outcome outcome;
    if (const auto status = parse_command_line(static_cast<int>(argv.size()), argv.data(), options, help, usage)) {
      outcome.status = *status;
      outcome.output = help;
      outcome.error = usage;
    } else {
      outcome.status = fittool::run(options, Streams{in, out, err});
      outcome.output = read_file(root_ / "streams" / "stdout");
      outcome.error = read_file(root_ / "streams" / "stderr");
    }
    fs::current_path(previous);
    ::close(in);
    ::close(out);
    ::close(err);
    return outcome;
  }

 private:
  fs::path root_;
  static inline int count_ = 0;
};

const std::string good_csv = "quadrat,x,n\n1,3,10\n2,0,10\n3,5,10\n4,1,10\n";
const std::string bad_csv = "quadrat,x,n\n1,3,10\n2,12,10\n";
const std::string results_header_start = "file,set,title,layout,";

TEST(run, exit_statuses_and_what_each_run_writes) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
    const char* error_holds;  // a part of standard error; "" for none at all
    int result_rows;          // rows of the results table on standard output; -1 for no table (and, but for
                              // the JSON document, nothing at all)
  };
  const Case cases[] = {
      {"every data set analysed", {"good.csv"}, 0, "", 1},
      {"a set with one unit is rejected", {"sets.csv"}, 1, "sets.csv: data set 2 \"B\": rejected: fewer than 2 units", 2},
      // an input with errors, or one that cannot be read, stops the run before anything is written,
      // standard output included, wherever it stands among the files
      {"a file with errors", {"bad.csv", "good.csv"}, 1, "bad.csv:3: field 2 (x): x \"12\"", -1},
      {"a file with errors after a good one", {"good.csv", "bad.csv"}, 1, "bad.csv:3: field 2 (x): x \"12\"", -1},
      {"a file that cannot be read", {"good.csv", "missing.csv"}, 1, "missing.csv: cannot read: No such file", -1},
      {"a folder", {".", "good.csv"}, 1, ".: cannot read: Is a directory", -1},
      {"a set's rows wherever they stand form one data set", {"again.csv"}, 0, "", 2},
      {"a model's design that cannot be made",
       {"--p-model", "g", "one_level.csv"},
       1,
       "quillmere-fit: one_level.csv: data set 1 \"one_level\": --p-model term g: a factor with one level, A",
       0},
      {"usage error", {"--level", "0", "good.csv"}, 2, "--level", -1},
      {"no file", {}, 2, "no input file", -1},
      {"standard input twice", {"-", "-"}, 2, "more than once", -1},
      {"output over an input", {"--output", "good.csv", "good.csv"}, 2, "names the input file good.csv", -1},
      {"two outputs on standard output", {"--tables", "-", "--json", "-", "good.csv"}, 2, "both name standard output", -1},
      {"the JSON on standard output takes the table's place", {"--json", "-", "good.csv"}, 0, "", -1},
      {"conversion alone writes no table", {"--to-fixed", "classic.dat", "good.csv"}, 0, "", -1},
      {"a data set too large for a classic file", {"--to-fixed", "classic.dat", "large.csv"}, 1, "large.csv: data set 1", -1},
  };
  std::string large = "x,n\n";
  for (int i = 0; i < 1000; ++i) large += "1,10\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFolder folder;
    write_file(folder.at("good.csv"), good_csv);
    write_file(folder.at("bad.csv"), bad_csv);
    write_file(folder.at("sets.csv"), "set,x,n\nA,1,10\nA,2,10\nB,1,10\n");
    write_file(folder.at("large.csv"), large);
    write_file(folder.at("one_level.csv"), "x,n,g\n1,10,A\n2,10,A\n");
    write_file(folder.at("again.csv"), "set,x,n\nA,1,10\nA,2,10\nB,1,10\nB,0,10\nA,2,10\nA,1,10\n");
    const auto outcome = folder.run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    if (std::string(c.error_holds).empty()) {
      EXPECT_EQ(outcome.error, "");
    } else {
      EXPECT_NE(outcome.error.find(c.error_holds), std::string::npos) << outcome.error;
    }
    const bool json = std::string(c.what) == "the JSON on standard output takes the table's place";
    if (c.result_rows < 0) {
      EXPECT_FALSE(outcome.output.starts_with(results_header_start)) << outcome.output;
      if (!json) {
        EXPECT_EQ(outcome.output, "");
      }
    } else {
      bool ok = false;
      EXPECT_EQ(testing::csv_rows(outcome.output, ok).size(), static_cast<std::size_t>(c.result_rows));
      EXPECT_TRUE(ok);
    }
    if (json) {
      EXPECT_EQ(nlohmann::json::parse(outcome.output)["data_sets"].size(), 1u);
    }
  }
}

// An output file is written whole, under a temporary name that never stays, and only by a run whose
// inputs all read without error: a file of the same name from before stays as it was otherwise.
TEST(run, output_files_appear_whole_or_not_at_all) {
  RunFolder folder;
  write_file(folder.at("good.csv"), good_csv);
  write_file(folder.at("bad.csv"), bad_csv);
  write_file(folder.at("results.csv"), "from before\n");
  const std::set<std::string> before = folder.names();

  // the figures of the good file before the bad one are not drawn either, nor their folder made
  const auto failed = folder.run({"--output", "results.csv", "--tables", "tables.csv", "--json", "results.json",
                                  "--to-fixed", "classic.dat", "--svg", "figures", "--png", "figures", "--pdf",
                                  "pdf", "--html", "page.html", "good.csv", "bad.csv"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, "");
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(read_file(folder.at("results.csv")), "from before\n");
  for (const char* name : {"results.csv", "tables.csv", "results.json", "classic.dat", "page.html"})
    EXPECT_NE(failed.error.find(std::string(name) + " not written: an input file had errors"), std::string::npos) << name;

  const auto done = folder.run({"--output", "results.csv", "--tables", "tables.csv", "--json", "results.json",
                                "--to-fixed", "classic.dat", "good.csv"});
  EXPECT_EQ(done.status, 0);
  EXPECT_EQ(done.error, "");
  EXPECT_EQ(folder.names(), (std::set<std::string>{"bad.csv", "classic.dat", "good.csv", "results.csv",
                                                   "results.json", "tables.csv"}));
  EXPECT_TRUE(read_file(folder.at("results.csv")).starts_with(results_header_start));
  EXPECT_EQ(read_file(folder.at("classic.dat")), "good\n  4 10\n  3\n  0\n  5\n  1\n");

  // a full disk: the run says so and fails; a device is written as it is, never renamed over
  const auto full = folder.run({"--output", "/dev/full", "good.csv"});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.error.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.error;
  EXPECT_EQ(folder.run({"--json", "/dev/null", "good.csv"}).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // through a link, the file linked to is replaced and the link stays
  fs::create_directories(folder.at("kept"));
  write_file(folder.at("kept/target.csv"), "old\n");
  fs::create_symlink("kept/target.csv", folder.at("link.csv"));
  EXPECT_EQ(folder.run({"--output", "link.csv", "good.csv"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(folder.at("link.csv")));
  EXPECT_TRUE(read_file(folder.at("kept/target.csv")).starts_with(results_header_start));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.at("kept")), fs::directory_iterator()), 1);
}

// Standard input is copied so it can be read again, and named "-".
TEST(run, standard_input_is_read_like_a_file) {
  RunFolder folder;
  const auto outcome = folder.run({"-"}, good_csv);
  EXPECT_EQ(outcome.status, 0);
  bool ok = false;
  const auto rows = testing::csv_rows(outcome.output, ok);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("file"), "-");
  EXPECT_EQ(rows[0].at("units"), "4");
  EXPECT_TRUE(folder.names().empty());
}

// The JSON document and the CSV tables of one run carry the same values: the same keys and order,
// null for NA, "Inf" for Inf, and numbers that are the same doubles.
void expect_same_value(const std::string& key, const nlohmann::json& json, const std::string& csv) {
  SCOPED_TRACE(key + " = " + csv);
  if (csv == "NA") {
    EXPECT_TRUE(json.is_null());
  } else if (csv == "Inf" || csv == "-Inf") {
    EXPECT_EQ(json, csv);
  } else if (json.is_string()) {
    EXPECT_EQ(json.get<std::string>(), csv);
  } else if (json.is_number_integer()) {
    EXPECT_EQ(std::to_string(json.get<std::int64_t>()), csv);
  } else {
    ASSERT_TRUE(json.is_number()) << json.dump();
    EXPECT_EQ(json.get<double>(), std::strtod(csv.c_str(), nullptr));
  }
}

TEST(run, the_json_document_matches_the_csv_tables) {
  RunFolder folder;
  std::vector<std::string> arguments = {"--output", "results.csv", "--tables", "tables.csv", "--json", "results.json"};
  for (const auto& entry : fs::directory_iterator(reference_dir)) {
    if (entry.path().extension() != ".csv") continue;
    fs::copy(entry.path(), folder.at(entry.path().filename().string()));
    arguments.push_back(entry.path().filename().string());
  }
  // a generated data set, a rejected one, a title with quotes and a comma, theta at its bounds
  write_file(folder.at("more.csv"),
             "set,x,n\n\"A \"\"quoted\"\", title\",0,5\n\"A \"\"quoted\"\", title\",1,5\n"
             "one unit,2,5\nall or none,0,4\nall or none,4,4\nall or none,0,4\n");
  write_file(folder.at("generated.dat"), "Generated\n 20 10  0  0  0  0 0.2   0.1\n");
  arguments.push_back("more.csv");
  arguments.push_back("generated.dat");
  const auto outcome = folder.run(arguments);
  EXPECT_EQ(outcome.status, 1);  // the data set of one unit is rejected

  bool ok = false;
  const auto results = testing::csv_rows(read_file(folder.at("results.csv")), ok);
  const auto header = testing::csv_records(read_file(folder.at("results.csv")), ok).at(0);
  const auto tables = testing::csv_rows(read_file(folder.at("tables.csv")), ok);
  ASSERT_TRUE(ok);
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_file(folder.at("results.json")));
  EXPECT_EQ(document["tool"], "quillmere-fit");
  EXPECT_EQ(document["version"], QUILLMERE_VERSION);
  const auto& data_sets = document["data_sets"];
  ASSERT_EQ(data_sets.size(), results.size());
  ASSERT_GE(results.size(), 11u);
  std::size_t table_row = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i].at("file") + " " + results[i].at("set"));
    const auto& object = data_sets[i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    ASSERT_EQ(keys.size(), header.size() + 1);
    EXPECT_EQ(keys.back(), "table");
    for (std::size_t c = 0; c < header.size(); ++c) {
      EXPECT_EQ(keys[c], header[c]);
      expect_same_value(header[c], object[header[c]], results[i].at(header[c]));
    }
    const auto& table = object["table"];
    for (std::size_t x = 0; x < table["x"].size(); ++x, ++table_row) {
      ASSERT_LT(table_row, tables.size());
      const auto& row = tables[table_row];
      EXPECT_EQ(row.at("file"), results[i].at("file"));
      EXPECT_EQ(row.at("set"), results[i].at("set"));
      for (const char* column : {"x", "observed", "expected_bb", "expected_binomial", "class_bb", "class_binomial"})
        expect_same_value(column, table[column][x], row.at(column));
    }
  }
  EXPECT_EQ(table_row, tables.size());
}

// Every file a run made in its folder (figures' folders too), by name relative to it, with its bytes.
std::map<std::string, std::string> files_made(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  }
  return files;
}

// Data sets of every shape, more than a batch holds at one, two or eight threads, so that rows from
// several batches, of uneven cost, must come out in input order: over-dispersed, near binomial, of
// varying sizes, one of a single unit (rejected, with its message on standard error), some with every
// x = 0 (p at its boundary) and some with x = 0 or x = n (theta at infinity).
std::string many_data_sets() {
  std::string text = "set,n,x\n";
  std::uint64_t state = 20261222;
  const auto next = [&state](std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int set = 1; set <= 70; ++set) {
    const std::string name = "field " + std::to_string(set);
    const int units = set % 17 == 0 ? 1 : 4 + static_cast<int>(next(60));
    for (int unit = 0; unit < units; ++unit) {
      const auto n = static_cast<int>(set % 3 == 0 ? 1 + next(40) : 12);
      // a unit's own chance of infection, spread widely in some sets and narrowly in others
      const std::uint64_t spread = set % 2 == 0 ? 100 : 10;
      const std::uint64_t chance = 50 - spread / 2 + next(spread);
      int x = 0;
      for (int i = 0; i < n; ++i) x += next(100) < chance ? 1 : 0;
      if (set % 13 == 0) x = 0;
      if (set % 19 == 0) x = next(2) == 0 ? 0 : n;
      text += name + "," + std::to_string(n) + "," + std::to_string(x) + "\n";
    }
  }
  return text;
}

// The bytes of every output, standard output and standard error, of runs over the examples, the
// reference data sets and many data sets of every shape, are the same at one, two and eight threads,
// with the bootstrap and without.
TEST(run, writes_the_same_bytes_whatever_the_number_of_threads) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(reference_dir))
    if (entry.path().extension() == ".csv") inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  const fs::path examples = source_dir / "examples";
  for (const char* example : {"fit_tool_classic_file/tobacco_viruses.dat", "fit_tool_dogwood_csv/dogwood_anthracnose_1990.csv",
                              "fit_tool_compare_dogwood_years/dogwood_anthracnose_1991.dat",
                              "fit_tool_spreadsheet_export/stdin"})
    inputs.push_back(examples / example);

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::size_t files;  // files made besides the inputs, at least
  };
  const Case cases[] = {
      {"every output",
       {"--output", "results.csv", "--tables", "tables.csv", "--json", "results.json", "--html", "page.html", "--svg",
        "figures", "--compare-output", "comparisons.csv"},
       5 + 2 * 70},
      {"the bootstrap", {"--output", "results.csv", "--json", "results.json", "--bootstrap", "19", "--seed", "3"}, 2},
      {"standard output and a conversion", {"--tables", "-", "--to-fixed", "classic.dat", "--no-intervals"}, 1},
      {"a model's tables",
       {"--p-model", "1", "--theta-model", "1", "--coefficients", "coefficients.csv", "--term-tests", "tests.csv",
        "--fitted", "fitted.csv", "--json", "results.json"},
       4},
  };
  // the page's header gives the date of the run: one date for every run here
  ::setenv("SOURCE_DATE_EPOCH", "1798070400", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> first_files;
    RunFolder::Outcome first;
    for (const char* threads : {"1", "2", "8"}) {
      SCOPED_TRACE(std::string("--threads ") + threads);
      RunFolder folder;
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.end(), {"--threads", threads});
      for (const fs::path& input : inputs) {
        const std::string name = input.parent_path().filename().string() + "-" + input.filename().string();
        fs::copy(input, folder.at(name));
        arguments.push_back(name);
      }
      write_file(folder.at("many.csv"), many_data_sets());
      arguments.push_back("many.csv");
      const auto outcome = folder.run(arguments);
      // the data sets of one unit are rejected
      EXPECT_EQ(outcome.status, 1);
      EXPECT_NE(outcome.error.find("many.csv: data set 17 \"field 17\": rejected"), std::string::npos) << outcome.error;
      auto files = files_made(folder.at(""));
      for (const fs::path& input : inputs) files.erase(input.parent_path().filename().string() + "-" + input.filename().string());
      files.erase("many.csv");
      if (first_files.empty()) {
        first_files = files;
        first = outcome;
        EXPECT_GE(files.size(), c.files);
        continue;
      }
      EXPECT_EQ(outcome.output, first.output);
      EXPECT_EQ(outcome.error, first.error);
      ASSERT_EQ(files.size(), first_files.size());
      for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const auto same = first_files.find(name);
        ASSERT_NE(same, first_files.end());
        EXPECT_TRUE(bytes == same->second);
      }
    }
  }
}

// The data sets that the check of the input keeps, so that they need not be read again, are written as
// a second reading would give them: a set file whose sets stand apart (read again after a survey), input
// beyond what the check keeps (data sets of a million classes each), files of errors found late (nothing
// written, no data set's message said), at one, two and eight threads.
TEST(run, the_data_sets_kept_from_the_check_are_written_as_read_again) {
  // the rows of every set together, and the same rows with the sets apart
  const std::string together = "set,x,n\nA,1,10\nA,2,10\nA,7,10\nB,1,10\nB,0,10\nB,4,12\nC,3,10\nC,3,10\n";
  const std::string apart = "set,x,n\nA,1,10\nB,1,10\nA,2,10\nC,3,10\nB,0,10\nA,7,10\nB,4,12\nC,3,10\n";
  const std::string big = "x,n\n1,900000\n5,900000\n3,900000\n8,900000\n";
  const std::string many = many_data_sets();
  const auto results = [](const RunFolder::Outcome& outcome) {
    bool ok = false;
    auto rows = testing::csv_rows(outcome.output, ok);
    EXPECT_TRUE(ok);
    return rows;
  };
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    {
      RunFolder grouped;
      write_file(grouped.at("sets.csv"), together);
      RunFolder scattered;
      write_file(scattered.at("sets.csv"), apart);
      write_file(scattered.at("many.csv"), many);
      const auto expected = grouped.run({"--threads", threads, "--tables", "tables.csv", "sets.csv"});
      const auto outcome = scattered.run({"--threads", threads, "--tables", "tables.csv", "sets.csv", "many.csv"});
      EXPECT_EQ(expected.status, 0);
      const auto expected_rows = results(expected);
      const auto rows = results(outcome);
      ASSERT_EQ(rows.size(), 3u + 70u);
      for (std::size_t at = 0; at < 3; ++at) EXPECT_EQ(rows[at], expected_rows[at]);
      EXPECT_EQ(rows[3].at("file"), "many.csv");
      EXPECT_EQ(read_file(scattered.at("tables.csv")).substr(0, read_file(grouped.at("tables.csv")).size()),
                read_file(grouped.at("tables.csv")));
    }
    {
      // the comparisons keep every data set's tables: the check keeps the first big file, not the second
      RunFolder alone;
      write_file(alone.at("big.csv"), big);
      const auto one = results(alone.run({"--threads", threads, "--no-intervals", "big.csv"}));
      RunFolder folder;
      for (const char* name : {"big1.csv", "big2.csv", "big3.csv"}) write_file(folder.at(name), big);
      write_file(folder.at("many.csv"), many);
      const auto outcome = folder.run({"--threads", threads, "--no-intervals", "--compare", "--compare-output",
                                       "comparisons.csv", "big1.csv", "many.csv", "big2.csv", "big3.csv"});
      const auto rows = results(outcome);
      ASSERT_EQ(rows.size(), 73u);
      for (const std::size_t at : {std::size_t{0}, std::size_t{71}, std::size_t{72}}) {
        auto row = rows[at];
        EXPECT_EQ(row.at("file").substr(0, 3), "big");
        row["file"] = "big.csv";
        row["title"] = "big";
        EXPECT_EQ(row, one[0]);
      }
      for (std::size_t at = 1; at <= 70; ++at) EXPECT_EQ(rows[at].at("set"), std::to_string(at));
    }
    {
      // the last row of the last file has the error: nothing of the data sets before it is said
      RunFolder folder;
      write_file(folder.at("many.csv"), many);
      write_file(folder.at("late.csv"), many + "field 71,12,x\n");
      const auto outcome = folder.run({"--threads", threads, "--output", "results.csv", "many.csv", "late.csv"});
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.output, "");
      const auto line = std::count(many.begin(), many.end(), '\n') + 1;
      EXPECT_EQ(outcome.error, "quillmere-fit: late.csv:" + std::to_string(line) +
                                   ": field 3 (x): x \"x\" is not an integer (a whole number from 0 to n)\n"
                                   "quillmere-fit: results.csv not written: an input file had errors\n");
      EXPECT_EQ(folder.names(), (std::set<std::string>{"late.csv", "many.csv"}));
    }
  }
  {
    // a data set of more rows than the check keeps (3 million, beyond its 64 MB): the check drops its
    // rows at the limit and the file is read again, with the data sets held before it kept
    std::string huge = "set,x,n\n";
    huge.reserve(std::size_t{3'000'000} * 10 + 40);
    for (int i = 0; i < 3'000'000; ++i) huge += i % 3 == 0 ? "b,1,3\n" : i % 3 == 1 ? "b,0,3\n" : "b,3,3\n";
    huge += "c,1,3\nc,2,3\n";
    RunFolder folder;
    write_file(folder.at("many.csv"), many);
    write_file(folder.at("huge.csv"), huge);
    write_file(folder.at("small.csv"), "set,x,n\nb,1,3\nb,0,3\nb,3,3\nc,1,3\nc,2,3\n");
    const auto small = results(folder.run({"--threads", "2", "--no-intervals", "small.csv"}));
    const auto outcome = folder.run({"--threads", "2", "--no-intervals", "many.csv", "huge.csv"});
    EXPECT_EQ(outcome.error.find("huge.csv"), std::string::npos) << outcome.error;
    const auto rows = results(outcome);
    ASSERT_EQ(rows.size(), 72u);
    for (std::size_t at = 0; at < 70; ++at) EXPECT_EQ(rows[at].at("file"), "many.csv");
    EXPECT_EQ(rows[70].at("units"), "3000000");
    // the same proportions a million times over: the same maximum, to the rounding of ln L
    EXPECT_NEAR(std::stod(rows[70].at("p_ml")), std::stod(small[0].at("p_ml")), 1e-9);
    auto last = rows[71];
    last["file"] = "small.csv";
    EXPECT_EQ(last, small[1]);
  }
}

}  // namespace
}  // namespace quillmere::fittool
