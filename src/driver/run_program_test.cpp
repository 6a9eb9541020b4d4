#include "driver/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// A fresh directory with data.dat holding the ten-unit data set many times over, and the replies.
fs::path prepare_run(const std::string& name, int data_sets) {
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream data(dir / "data.dat", std::ios::binary);
  for (int k = 0; k < data_sets; ++k) data << "Ten units of five\n 10  5\n  3\n  2\n  1\n  0\n  4\n  2\n  1\n  0\n  0\n  1\n";
  std::ofstream(dir / "replies", std::ios::binary) << (dir / "data.dat").string() << "\n" << (dir / "report.txt").string() << "\n";
  return dir;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the program in a child process on the prepared directory; stdout goes to console, which the
// caller opens. Returns the exit status.
int run_child(const fs::path& dir, int console, rlim_t file_size_limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (file_size_limit != RLIM_INFINITY) {
      const rlimit limit{file_size_limit, file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int input = ::open((dir / "replies").c_str(), O_RDONLY);
    const int error = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    _exit(run_program({}, ConsoleStreams{input, console, error}));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(run_program, a_report_file_that_cannot_grow_ends_the_run_with_a_message) {
  const fs::path dir = prepare_run("quillmere-file-limit", 200);
  const int console = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(run_child(dir, console, 64 * 1024), 1);
  ::close(console);
  const std::string message = contents(dir / "stderr.txt");
  EXPECT_NE(message.find("quillmere: writing " + (dir / "report.txt").string() + ": File too large"), std::string::npos)
      << message;
  EXPECT_EQ(fs::file_size(dir / "report.txt"), 64u * 1024u);  // everything up to the limit is kept
  fs::remove_all(dir);
}

TEST(run_program, the_report_is_whole_when_the_console_goes_away) {
  const fs::path dir = prepare_run("quillmere-console-gone", 200);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // nobody reads the console
  EXPECT_EQ(run_child(dir, fds[1], RLIM_INFINITY), 0);
  ::close(fds[1]);
  const fs::path reference_dir = prepare_run("quillmere-console-kept", 200);
  const int console = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(run_child(reference_dir, console, RLIM_INFINITY), 0);
  ::close(console);
  const std::string report = contents(dir / "report.txt");
  std::string expected = contents(reference_dir / "report.txt");
  // the data-file block names each run's own file
  const std::string old_name = (reference_dir / "data.dat").string();
  const std::string new_name = (dir / "data.dat").string();
  expected.replace(expected.find(old_name), old_name.size(), new_name);
  EXPECT_GT(report.size(), 200u * 1000u);
  EXPECT_EQ(report, expected);
  fs::remove_all(dir);
  fs::remove_all(reference_dir);
}

struct Outcome {
  int status = -1;
  std::string error;
};

// Runs the program in process in a fresh directory holding data.dat with the given bytes, its
// console input read from input_fd (a file of the replies when input_fd is -1).
Outcome run_with_data(const std::string& name, const std::string& data, const std::string& replies,
                      int input_fd = -1) {
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "data.dat", std::ios::binary) << data;
  std::ofstream(dir / "replies", std::ios::binary) << replies;
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const int input = input_fd >= 0 ? input_fd : ::open("replies", O_RDONLY);
  const int console = ::open("/dev/null", O_WRONLY);
  const int error = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome outcome;
  outcome.status = run_program({}, ConsoleStreams{input, console, error});
  if (input_fd < 0) ::close(input);
  ::close(console);
  ::close(error);
  outcome.error = contents("stderr.txt");
  fs::current_path(previous);
  fs::remove_all(dir);
  return outcome;
}

TEST(run_program, messages_quote_a_fields_bytes_escaped) {
  // A terminal reset (ESC c), a NUL, a byte outside ASCII and a backslash in a faulty field: the
  // message shows each escaped, never as it is.
  struct Case {
    std::string record;
    std::string expected;
  };
  const Case cases[] = {
      {" \x1b" "c", "field 1 \"\\x1bc\" is not an integer"},
      {std::string("\0 x", 3), "field 1 \"\\x00x\" is not an integer"},
      {"\xe9" "1", "field 1 \"\\xe91\" is not an integer"},
      {"\\x1", "field 1 \"\\\\x1\" is not an integer"},
      {"1.", "field 1 \"1.\" is not an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Outcome outcome = run_with_data("quillmere-escaped", "Title\n  2  3\n" + c.record + "\n  1\n", "data.dat\nreport.txt\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "quillmere: reading data.dat, line 3: " + c.expected + "\n");
  }
}

TEST(run_program, messages_say_what_failed) {
  const std::string data = "Ten units of five\n 10  5\n  3\n  2\n  1\n  0\n  4\n  2\n  1\n  0\n  0\n  1\n";
  struct Case {
    std::string data, replies, expected;
  };
  const Case cases[] = {
      // a field too large for its type quotes its text, whichever type it is too large for
      {"Title\n 20  4  0  0  0  0            1E+99\n", "data.dat\nreport.txt\n",
       "reading data.dat, line 2: field 9 \"1E+99\" is too large"},
      {"Title\n 20  4  0  0  0  0 1D999\n", "data.dat\nreport.txt\n",
       "reading data.dat, line 2: field 7 \"1D999\" is too large"},
      // a report name under which something other than a file stands says what it is
      {data, "data.dat\n.\n", "creating .: a directory of that name exists"},
      {data, "data.dat\n/dev/full\n", "creating /dev/full: a device of that name exists"},
      {data, "data.dat\ndata.dat\n", "creating data.dat: the file already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Outcome outcome = run_with_data("quillmere-messages", c.data, c.replies);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.error, "quillmere: " + c.expected + "\n");
  }
  // a console that cannot be read is not a console that has ended
  const int directory = ::open(fs::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  const Outcome outcome = run_with_data("quillmere-console-directory", data, "", directory);
  ::close(directory);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.error, "quillmere: reading the console: Is a directory\n");
}

}  // namespace
}  // namespace quillmere
