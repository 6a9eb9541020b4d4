// End-to-end cases of the data tool, run through the program itself. Each folder examples/fit_tool_*/
// holds
//   arguments        the command-line arguments, one per line
//   stdin            optional: what standard input gives (absent: nothing)
//   stdout.expected  optional: the expected standard output (absent: nothing)
//   stderr.expected  optional: the expected standard error (absent: nothing)
//   status           optional: the expected exit status (default 0)
//   NAME.expected    the file NAME that the run must write, byte for byte
//   reference        optional: lines "SET NAME": data set SET of the expected results table (and of the
//                    expected frequency tables, if the case writes them) agrees with the row NAME of the
//                    reference results computed outside this project
// and its input files. The run has a fresh folder holding copies of the input files; afterwards the
// folder holds those and the files named by NAME.expected, nothing else: no temporary file and no
// half-written table is ever left behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "case_files.h"
#include "fittool/write/csv_records.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using fittool::testing::csv_rows;

const fs::path examples_dir = QUILLMERE_EXAMPLES_DIR;
const fs::path reference_dir = fs::path(QUILLMERE_EXAMPLES_DIR).parent_path() / "src" / "fittool" / "testdata" / "reference";

bool describes_the_case(const std::string& name) {
  return name == "arguments" || name == "stdin" || name == "status" || name == "reference" || name.ends_with(".expected");
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(examples_dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.starts_with("fit_tool_")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
};

Outcome run_tool(const fs::path& case_dir, const fs::path& work, const fs::path& scratch) {
  const std::string output_path = (scratch / "stdout").string();
  const std::string error_path = (scratch / "stderr").string();
  const fs::path input = fs::exists(case_dir / "stdin") ? case_dir / "stdin" : fs::path("/dev/null");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  std::vector<std::string> argument_text = lines_of(read_file(case_dir / "arguments"));
  argument_text.insert(argument_text.begin(), QUILLMERE_FIT_PROGRAM);
  std::vector<char*> argv;
  for (std::string& a : argument_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  const int spawned = posix_spawn(&pid, QUILLMERE_FIT_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << QUILLMERE_FIT_PROGRAM;
    return outcome;
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.output = read_file(output_path);
  outcome.error = read_file(error_path);
  return outcome;
}

class FitToolCase : public testing::TestWithParam<std::string> {};

TEST_P(FitToolCase, through_the_program) {
  const fs::path case_dir = examples_dir / GetParam();
  const fs::path scratch = fs::temp_directory_path() / ("quillmere-fit-e2e-" + GetParam() + "-" + std::to_string(::getpid()));
  const fs::path work = scratch / "run";
  fs::remove_all(scratch);
  fs::create_directories(work);
  std::set<std::string> expected_names;
  for (const auto& entry : fs::directory_iterator(case_dir)) {
    const std::string name = entry.path().filename().string();
    if (!describes_the_case(name)) {
      fs::copy(entry.path(), work / name);
      expected_names.insert(name);
    } else if (name.ends_with(".expected") && name != "stdout.expected" && name != "stderr.expected") {
      expected_names.insert(name.substr(0, name.size() - std::string(".expected").size()));
    }
  }

  const Outcome outcome = run_tool(case_dir, work, scratch);
  const int expected_status = fs::exists(case_dir / "status") ? std::stoi(read_file(case_dir / "status")) : 0;
  EXPECT_EQ(outcome.status, expected_status);
  expect_same("standard output", read_file(case_dir / "stdout.expected"), outcome.output);
  expect_same("standard error", read_file(case_dir / "stderr.expected"), outcome.error);
  for (const auto& entry : fs::directory_iterator(case_dir)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".expected") || name == "stdout.expected" || name == "stderr.expected") continue;
    const std::string written = name.substr(0, name.size() - std::string(".expected").size());
    expect_same(written, read_file(entry.path()), read_file(work / written));
  }
  const std::set<std::string> left = names_in(work);
  for (const std::string& name : left)
    EXPECT_TRUE(expected_names.count(name)) << "the run left " << name << " behind";
  for (const std::string& name : expected_names) EXPECT_TRUE(left.count(name)) << "the run did not write " << name;
  fs::remove_all(scratch);
}

// A run ended by a signal leaves nothing: not its output's temporary file, not its copy of standard
// input. The output is opened only once every input is checked, so the run is caught in a bootstrap
// that would take hours, when both files exist.
TEST(FitToolRun, a_run_ended_by_a_signal_leaves_no_file) {
  const fs::path scratch = fs::temp_directory_path() / ("quillmere-fit-signal-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "run");
  fs::create_directories(scratch / "tmp");
  // on one thread, and on two, where the analysis runs on a thread of its own while the input is read
  for (const auto& [signal_number, thread_count] : {std::pair{SIGTERM, 1}, std::pair{SIGINT, 1}, std::pair{SIGHUP, 1},
                                                    std::pair{SIGTERM, 2}, std::pair{SIGINT, 2}}) {
    SCOPED_TRACE(std::to_string(signal_number) + " at --threads " + std::to_string(thread_count));
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, (scratch / "run").c_str());
    std::string program = QUILLMERE_FIT_PROGRAM;
    std::string output = "--output=results.csv";
    std::string standard_input = "-";
    std::string bootstrap = "--bootstrap=1000000000";
    std::string threads = "--threads=" + std::to_string(thread_count);
    char* argv[] = {program.data(), output.data(), bootstrap.data(), threads.data(), standard_input.data(), nullptr};
    std::string tmpdir = "TMPDIR=" + (scratch / "tmp").string();
    char* envp[] = {tmpdir.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QUILLMERE_FIT_PROGRAM, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    const ssize_t written = ::write(input[1], "x,n\n1,5\n3,5\n", 12);
    EXPECT_EQ(written, 12);
    ::close(input[1]);
    // both temporary files exist once the input is checked and the analysis has begun
    for (int i = 0; i < 500 && (names_in(scratch / "run").empty() || names_in(scratch / "tmp").empty()); ++i)
      ::usleep(10000);
    EXPECT_EQ(names_in(scratch / "run").size(), 1u);
    EXPECT_EQ(names_in(scratch / "tmp").size(), 1u);
    ::kill(pid, signal_number);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number);
    EXPECT_TRUE(names_in(scratch / "run").empty()) << *names_in(scratch / "run").begin();
    EXPECT_TRUE(names_in(scratch / "tmp").empty()) << *names_in(scratch / "tmp").begin();
  }
  fs::remove_all(scratch);
}

// A run ended by a signal while it writes figures (--svg) leaves no temporary figure file, nor the
// results table's: each figure file goes through the atomic file and its signal registry. The run is
// stopped at several points of a long series of figures; those written whole before the signal stay.
TEST(FitToolRun, a_signal_during_svg_leaves_no_temporary_file) {
  const fs::path scratch = fs::temp_directory_path() / ("quillmere-fit-svg-signal-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch / "run");
  {
    // 3000 data sets of 12 units of varying sizes: three figures each
    std::ostringstream csv;
    csv << "set,x,n\n";
    for (int set = 1; set <= 3000; ++set)
      for (int unit = 0; unit < 12; ++unit) csv << "plot " << set << ',' << (unit * 7 + set) % 9 << ',' << 8 + unit % 5 << '\n';
    std::ofstream(scratch / "run" / "survey.csv") << csv.str();
  }
  for (const std::size_t figures_before : {std::size_t{1}, std::size_t{200}, std::size_t{1500}}) {
    SCOPED_TRACE(figures_before);
    fs::remove_all(scratch / "run" / "figures");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, (scratch / "run").c_str());
    std::string program = QUILLMERE_FIT_PROGRAM;
    std::string output = "--output=results.csv";
    std::string svg = "--svg=figures";
    std::string threads = "--threads=1";
    std::string input = "survey.csv";
    char* argv[] = {program.data(), output.data(), svg.data(), threads.data(), input.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, QUILLMERE_FIT_PROGRAM, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    const auto figures = [&] {
      std::error_code code;
      std::size_t count = 0;
      for (auto it = fs::directory_iterator(scratch / "run" / "figures", code); !code && it != fs::directory_iterator();
           it.increment(code))
        ++count;
      return count;
    };
    int wait_status = 0;
    bool ended = false;
    for (int i = 0; i < 20000 && figures() < figures_before; ++i) {
      if (::waitpid(pid, &wait_status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      ::usleep(500);
    }
    ASSERT_FALSE(ended) << "the run ended before it was stopped";
    ::kill(pid, SIGINT);
    ::waitpid(pid, &wait_status, 0);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGINT);
    for (const std::string& name : names_in(scratch / "run" / "figures"))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    EXPECT_EQ(names_in(scratch / "run"), (std::set<std::string>{"figures", "survey.csv"}));
  }
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(cases, FitToolCase, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

// The expected files are not just what the program once wrote: the estimates in them agree with
// analyses made outside this project, to the agreement that the reference's README gives for a correct
// double-precision implementation.

using Row = std::map<std::string, std::string>;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

std::map<std::string, Row> reference_rows() {
  const std::vector<std::string> lines = lines_of(read_file(reference_dir / "reference.tsv"));
  std::map<std::string, Row> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> header = split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = split(lines[i], '\t');
    Row row;
    for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c) row[header[c]] = fields[c];
    rows[row["name"]] = row;
  }
  return rows;
}

double number(const std::string& text) { return text == "NA" ? std::nan("") : std::strtod(text.c_str(), nullptr); }

void expect_close(const std::string& what, const std::string& reference, const std::string& written, double relative,
                  double absolute = 0.0) {
  const double r = number(reference);
  const double w = number(written);
  if (std::isnan(r)) {
    EXPECT_TRUE(std::isnan(w)) << what << ": written " << written << ", reference NA";
    return;
  }
  EXPECT_NEAR(w, r, std::max(relative * std::fabs(r), absolute)) << what;
}

// The table of a case that starts with the given header names.
std::string expected_table(const fs::path& case_dir, const std::string& header_start) {
  for (const auto& entry : fs::directory_iterator(case_dir)) {
    if (!entry.path().filename().string().ends_with(".expected")) continue;
    const std::string text = read_file(entry.path());
    if (text.starts_with(header_start)) return text;
  }
  return {};
}

TEST(FitToolCases, expected_results_agree_with_the_outside_reference) {
  const std::map<std::string, Row> reference = reference_rows();
  ASSERT_EQ(reference.size(), 7u);
  int compared = 0;
  for (const std::string& name : case_names()) {
    const fs::path case_dir = examples_dir / name;
    if (!fs::exists(case_dir / "reference")) continue;
    bool ok = true;
    const std::vector<Row> results = csv_rows(expected_table(case_dir, "file,set,title,"), ok);
    const std::vector<Row> tables = csv_rows(expected_table(case_dir, "file,set,x,"), ok);
    EXPECT_TRUE(ok) << name;
    for (const std::string& line : lines_of(read_file(case_dir / "reference"))) {
      std::istringstream fields(line);
      std::string set;
      std::string data_set;
      fields >> set >> data_set;
      SCOPED_TRACE(name + ": data set " + set + " against " + data_set);
      ASSERT_TRUE(reference.count(data_set));
      const Row& r = reference.at(data_set);
      const auto row = std::find_if(results.begin(), results.end(), [&](const Row& w) { return w.at("set") == set; });
      ASSERT_NE(row, results.end());
      const Row& w = *row;
      EXPECT_EQ(w.at("units"), r.at("N"));
      EXPECT_EQ(w.at("status"), r.at("status") == "ok" ? "converged" : "theta_at_zero");
      // p and theta to 1e-8 relative; theta = 0 on the boundary is exact
      expect_close("p_ml", r.at("p"), w.at("p_ml"), 1e-8);
      expect_close("theta_ml", r.at("theta"), w.at("theta_ml"), 1e-8, 1e-12);
      expect_close("loglik_bb", r.at("loglik_bb"), w.at("loglik_bb"), 0.0, 1e-8);
      expect_close("p_binomial", r.at("p_binom"), w.at("p_binomial"), 1e-12);
      expect_close("loglik_binomial", r.at("loglik_binom"), w.at("loglik_binomial"), 0.0, 1e-8);
      // LR is a difference of log-likelihoods, each good to 1e-8
      expect_close("lr_statistic", r.at("lr"), w.at("lr_statistic"), 0.0, 2e-8);
      expect_close("lr_p_value", r.at("lr_p_boundary"), w.at("lr_p_value"), 1e-6);
      expect_close("se_p", r.at("se_p"), w.at("se_p"), 1e-6);
      expect_close("se_theta", r.at("se_theta"), w.at("se_theta"), 1e-6);
      expect_close("cov_p_theta", r.at("cov_p_theta"), w.at("cov_p_theta"), 1e-6);
      expect_close("p_ci_low", r.at("ci_p_low"), w.at("p_ci_low"), 1e-6);
      expect_close("p_ci_high", r.at("ci_p_high"), w.at("p_ci_high"), 1e-6);
      expect_close("theta_ci_low", r.at("ci_theta_low"), w.at("theta_ci_low"), 1e-6, 1e-12);
      expect_close("theta_ci_high", r.at("ci_theta_high"), w.at("theta_ci_high"), 1e-6);
      if (!tables.empty()) {
        const std::vector<std::string> observed = split(r.at("observed"), ';');
        const std::vector<std::string> expected_bb = split(r.at("expected_bb"), ';');
        const std::vector<std::string> expected_binomial = split(r.at("expected_binom"), ';');
        std::vector<Row> by_x;
        for (const Row& t : tables)
          if (t.at("set") == set) by_x.push_back(t);
        ASSERT_EQ(by_x.size(), observed.size());
        for (std::size_t x = 0; x < by_x.size(); ++x) {
          SCOPED_TRACE("x = " + std::to_string(x));
          EXPECT_EQ(by_x[x].at("x"), std::to_string(x));
          EXPECT_EQ(by_x[x].at("observed"), observed[x]);
          // the reference prints 12 significant digits
          expect_close("expected_bb", expected_bb[x], by_x[x].at("expected_bb"), 1e-8);
          expect_close("expected_binomial", expected_binomial[x], by_x[x].at("expected_binomial"), 1e-8);
        }
      }
      ++compared;
    }
  }
  EXPECT_GE(compared, 3);
}

}  // namespace
}  // namespace quillmere
