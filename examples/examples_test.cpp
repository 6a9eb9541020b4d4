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
#include <sys/stat.h>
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

// Waits until the file holds size bytes, or a few seconds have passed; gives what it holds.
std::string wait_for_size(const fs::path& path, std::size_t size) {
  for (int tries = 0; tries < 500; ++tries) {
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) >= size) break;
    ::usleep(10000);
  }
  return read_file(path);
}

// A data file that arrives in two parts through a named pipe: the first data set must be in the
// report file and on the console before the second part is written, and the whole run must end as a
// run over an ordinary file does.
TEST(slow_input, each_data_set_is_written_out_before_the_next_is_read) {
  const fs::path case_dir = fs::path(QUILLMERE_EXAMPLES_DIR) / "three_layouts";
  const std::string data = read_file(case_dir / "data.dat");
  const std::size_t second_title = data.find("Pair layout example");
  ASSERT_NE(second_title, std::string::npos);
  const std::string first_part = data.substr(0, second_title);

  // the reference: runs over the first data set alone and over the whole file, from ordinary files
  const fs::path work = fs::temp_directory_path() / ("quillmere-slow-input-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  const auto run_over = [&](const std::string& bytes, const std::string& name) {
    const fs::path folder = work / name;
    fs::create_directories(folder);
    std::ofstream(folder / "data.dat", std::ios::binary) << bytes;
    fs::copy(case_dir / "replies", folder / "replies");
    return run_program_binary(case_dir, folder);
  };
  const Outcome first_alone = run_over(first_part, "first");
  const std::string first_report = read_file(work / "first" / "report.txt");
  const Outcome whole = run_over(data, "whole");
  const std::string whole_report = read_file(work / "whole" / "report.txt");
  ASSERT_EQ(first_alone.status, 0);
  constexpr std::string_view end_message = "\nStop - Program terminated.\r\n";
  ASSERT_TRUE(first_alone.console.ends_with(end_message));

  const fs::path streamed = work / "streamed";
  fs::create_directories(streamed);
  ASSERT_EQ(::mkfifo((streamed / "data.dat").c_str(), 0600), 0);
  const std::string console_path = (streamed / "console.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (case_dir / "replies").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, console_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, streamed.c_str());
  std::string program = QUILLMERE_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QUILLMERE_PROGRAM, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // opening the pipe waits for the program to open it as its data file
  const int pipe_fd = ::open((streamed / "data.dat").c_str(), O_WRONLY);
  ASSERT_GE(pipe_fd, 0);
  ASSERT_EQ(::write(pipe_fd, first_part.data(), first_part.size()), static_cast<ssize_t>(first_part.size()));
  EXPECT_EQ(wait_for_size(streamed / "report.txt", first_report.size()), first_report);
  // the console's last line is complete but its line feed waits for the next output
  const std::string first_console = first_alone.console.substr(0, first_alone.console.size() - end_message.size());
  EXPECT_EQ(wait_for_size(console_path, first_console.size()), first_console);

  const std::string second_part = data.substr(second_title);
  ASSERT_EQ(::write(pipe_fd, second_part.data(), second_part.size()), static_cast<ssize_t>(second_part.size()));
  ::close(pipe_fd);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
  EXPECT_EQ(read_file(streamed / "report.txt"), whole_report);
  EXPECT_EQ(read_file(console_path), whole.console);
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(cases, Example, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param_info) { return param_info.param; });

}  // namespace
}  // namespace quillmere
