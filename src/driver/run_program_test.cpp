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

}  // namespace
}  // namespace quillmere
