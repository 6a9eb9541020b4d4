// End-to-end cases: each folder of examples/ holds
//   replies            the lines typed at the console (file names)
//   arguments          optional: command-line arguments, one per line
//   console.expected   the expected standard output, byte for byte
//   report.expected    the expected report file "report.txt" (absent: no report file may exist)
//   stderr.expected    optional: the expected standard error
//   status             optional: the expected exit status (default 0)
//   report.txt.before  optional: a file already present under the report file's name
//   closed             optional: descriptors (one per line) the program starts with closed; such a
//                      case runs only through the program, whose start-up it tests
// and any input data files. Each case runs in process through run_program and once through the
// program itself, in a fresh directory holding copies of the input files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "case_files.h"
#include "driver/run_program.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares byte for byte; on a difference shows the first differing line of both sides.
void expect_same(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  const auto e = lines_of(expected);
  const auto a = lines_of(actual);
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  ADD_FAILURE() << what << " differs at line " << i + 1 << "\n  expected: "
                << (i < e.size() ? "[" + e[i] + "]" : "<end>") << "\n  actual:   "
                << (i < a.size() ? "[" + a[i] + "]" : "<end>") << "\n  (expected " << expected.size()
                << " bytes, got " << actual.size() << ")";
}

struct Outcome {
  int status = -1;
  std::string console;
  std::string error;
};

fs::path prepare(const fs::path& case_dir, const std::string& mode) {
  const fs::path work = fs::temp_directory_path() / ("quillmere-e2e-" + case_dir.filename().string() + "-" + mode + "-" +
                                                     std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& entry : fs::directory_iterator(case_dir))
    if (!is_case_file(entry.path().filename().string())) fs::copy(entry.path(), work / entry.path().filename());
  if (fs::exists(case_dir / "report.txt.before")) fs::copy(case_dir / "report.txt.before", work / "report.txt");
  return work;
}

std::vector<std::string> arguments_of(const fs::path& case_dir) {
  if (!fs::exists(case_dir / "arguments")) return {};
  return lines_of(read_file(case_dir / "arguments"));
}

std::vector<std::string> closed_descriptors_of(const fs::path& case_dir) {
  if (!fs::exists(case_dir / "closed")) return {};
  return lines_of(read_file(case_dir / "closed"));
}

Outcome run_in_process(const fs::path& case_dir, const fs::path& work) {
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  const int input = ::open((case_dir / "replies").c_str(), O_RDONLY);
  const int output = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int error = ::open("stderr.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::vector<std::string> argument_text = arguments_of(case_dir);
  const std::vector<std::string_view> arguments(argument_text.begin(), argument_text.end());
  Outcome outcome;
  outcome.status = run_program(arguments, ConsoleStreams{input, output, error});
  ::close(input);
  ::close(output);
  ::close(error);
  outcome.console = read_file("console.out");
  outcome.error = read_file("stderr.out");
  fs::remove("console.out");
  fs::remove("stderr.out");
  fs::current_path(previous);
  return outcome;
}

Outcome run_program_binary(const fs::path& case_dir, const fs::path& work) {
  const std::string console_path = (work / "console.out").string();
  const std::string error_path = (work / "stderr.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (case_dir / "replies").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (const std::string& fd : closed_descriptors_of(case_dir)) posix_spawn_file_actions_addclose(&actions, std::stoi(fd));
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  std::vector<std::string> argument_text = arguments_of(case_dir);
  argument_text.insert(argument_text.begin(), QUILLMERE_PROGRAM);
  std::vector<char*> argv;
  for (std::string& a : argument_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  const int spawned = posix_spawn(&pid, QUILLMERE_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << QUILLMERE_PROGRAM;
    return outcome;
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.console = read_file(console_path);
  outcome.error = read_file(error_path);
  fs::remove(console_path);
  fs::remove(error_path);
  return outcome;
}

void check_case(const fs::path& case_dir, const fs::path& work, const Outcome& outcome) {
  const int expected_status =
      fs::exists(case_dir / "status") ? std::stoi(read_file(case_dir / "status")) : 0;
  EXPECT_EQ(outcome.status, expected_status);
  expect_same("console", read_file(case_dir / "console.expected"), outcome.console);
  if (fs::exists(case_dir / "stderr.expected")) expect_same("stderr", read_file(case_dir / "stderr.expected"), outcome.error);
  else EXPECT_EQ(outcome.error, "");
  if (fs::exists(case_dir / "report.expected")) {
    expect_same("report", read_file(case_dir / "report.expected"), read_file(work / "report.txt"));
  } else if (fs::exists(case_dir / "report.txt.before")) {
    expect_same("untouched report", read_file(case_dir / "report.txt.before"), read_file(work / "report.txt"));
  } else {
    EXPECT_FALSE(fs::exists(work / "report.txt"));
  }
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(QUILLMERE_EXAMPLES_DIR))
    if (entry.is_directory() && fs::exists(entry.path() / "replies")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, in_process) {
  const fs::path case_dir = fs::path(QUILLMERE_EXAMPLES_DIR) / GetParam();
  if (!closed_descriptors_of(case_dir).empty()) GTEST_SKIP() << "the program's start-up opens closed descriptors";
  const fs::path work = prepare(case_dir, "lib");
  check_case(case_dir, work, run_in_process(case_dir, work));
  fs::remove_all(work);
}

TEST_P(Example, through_the_program) {
  const fs::path case_dir = fs::path(QUILLMERE_EXAMPLES_DIR) / GetParam();
  const fs::path work = prepare(case_dir, "exe");
  check_case(case_dir, work, run_program_binary(case_dir, work));
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(cases, Example, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

}  // namespace
}  // namespace quillmere
