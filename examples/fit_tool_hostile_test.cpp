// The data tool under hostile conditions, run through its program: closed standard descriptors,
// limits on memory, threads and file size (set by ulimit in the shell that starts it), devices, FIFOs
// and endless inputs. Every run has a folder of its own as working folder and another as TMPDIR, and
// must end by itself within its time, with status 0 or 1 and a message, and leave no temporary file in
// either folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_files.h"

extern char** environ;

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// How one run is started.
struct Launch {
  std::vector<std::string> arguments;
  std::string limits;                   // shell commands before the program starts, as "ulimit -v 100000"
  std::string input = "/dev/null";      // the file standard input reads
  std::vector<int> closed;              // descriptors the program starts with closed
  std::string piped_from;               // a shell command whose output is piped to standard input
  std::chrono::seconds timeout{60};
};

struct Ended {
  int status = -1;  // the exit status, or 128 + the signal that ended the run
  bool timed_out = false;
  std::string output;
  std::string error;
};

// A folder for one test: run/ is the working folder, tmp/ is TMPDIR, and the streams go beside them.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : root_(fs::temp_directory_path() / ("quillmere-fit-hostile-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(run());
    fs::create_directories(tmp());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { fs::remove_all(root_); }

  fs::path root() const { return root_; }
  fs::path run() const { return root_ / "run"; }
  fs::path tmp() const { return root_ / "tmp"; }
  void write(const std::string& name, const std::string& bytes) const {
    const int fd = ::open((run() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::set<std::string> in_run() const { return names_in(run()); }
  std::set<std::string> in_tmp() const { return names_in(tmp()); }

  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path root_;
};

// Starts the program through /bin/sh, which applies the limits and then becomes the program, waits for
// it at most launch.timeout (then kills it) and gives what it wrote to standard output and error.
Ended start(const Scratch& scratch, const Launch& launch) {
  const std::string output_path = (scratch.root() / "stdout").string();
  const std::string error_path = (scratch.root() / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, launch.input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (const int fd : launch.closed) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, scratch.run().c_str());
  const std::string pipe = launch.piped_from.empty() ? "" : launch.piped_from + " | ";
  std::vector<std::string> argument_text = {"/bin/sh", "-c", launch.limits + "\n" + pipe + "exec \"$0\" \"$@\"",
                                            QUILLMERE_FIT_PROGRAM};
  argument_text.insert(argument_text.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argument_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string tmpdir = "TMPDIR=" + scratch.tmp().string();
  std::string path = "PATH=/usr/bin:/bin";
  char* envp[] = {tmpdir.data(), path.data(), nullptr};
  pid_t pid = 0;
  Ended ended;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start /bin/sh";
    return ended;
  }
  const auto deadline = std::chrono::steady_clock::now() + launch.timeout;
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      ended.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  ended.output = read_file(output_path);
  ended.error = read_file(error_path);
  return ended;
}

// The run ended by itself, with status 0 or 1, and left nothing in TMPDIR nor any temporary file
// (a name with ".tmp-") in its folder.
void expect_clean_end(const Scratch& scratch, const Ended& ended) {
  EXPECT_FALSE(ended.timed_out) << "the run did not end";
  EXPECT_TRUE(ended.status == 0 || ended.status == 1) << "status " << ended.status << "\n" << ended.error;
  EXPECT_TRUE(scratch.in_tmp().empty()) << "left in TMPDIR: " << *scratch.in_tmp().begin();
  for (const std::string& name : scratch.in_run()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* small_csv = "x,n\n1,5\n2,5\n0,5\n4,5\n";
constexpr const char* rejected_csv = "x,n\n1,5\n";  // one unit: rejected

// A file opened by the run never takes the number of a closed standard descriptor: the results are not
// written into another output, and messages do not become the first line of a table.
TEST(hostile, closed_standard_descriptors_are_opened_on_dev_null) {
  struct Case {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"standard output closed, JSON to a file", {1}, {"--json", "r.json", "-o", "-", "small.csv"}, 0},
      {"standard error closed, a rejected data set", {2}, {"-o", "r.csv", "--json", "r.json", "rejected.csv"}, 1},
      {"all three closed", {0, 1, 2}, {"-o", "r.csv", "--json", "r.json", "small.csv"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch("closed");
    scratch.write("small.csv", small_csv);
    scratch.write("rejected.csv", rejected_csv);
    Launch launch;
    launch.arguments = c.arguments;
    launch.closed = c.closed;
    const Ended ended = start(scratch, launch);
    expect_clean_end(scratch, ended);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_TRUE(read_file(scratch.run() / "r.json").starts_with("{\"tool\":\"quillmere-fit\""));
    if (fs::exists(scratch.run() / "r.csv")) {
      EXPECT_TRUE(read_file(scratch.run() / "r.csv").starts_with("file,set,"));
    }
  }
}

// A limit on memory anywhere in the run, in the analysis, in the writing of a large frequency table or
// in starting, ends it with a message and status 1 (a data set rejected, or the run stopped), never with
// an abort, and leaves no temporary file; when the run stopped no output file is written. The limits
// step from the least in which the program starts through the range where each of these happens for
// this data set.
TEST(hostile, a_memory_limit_ends_the_run_with_a_message_and_no_temporary_file) {
#ifdef QUILLMERE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif
  const Scratch scratch("memory");
  std::string units = "x,n\n";
  for (int i = 0; i < 4; ++i) units += std::to_string(i) + ",500000\n";
  scratch.write("large.csv", units);
  // the least address space in which the program starts at all (its shared libraries need it)
  int start_mb = 10;
  for (; start_mb < 2000; start_mb += 5) {
    Launch version;
    version.limits = "ulimit -v " + std::to_string(start_mb * 1000);
    version.arguments = {"--version"};
    if (start(scratch, version).status == 0) break;
  }
  int stopped = 0;
  int analysed = 0;
  for (int limit_mb = start_mb; limit_mb <= start_mb + 100; limit_mb += 5) {
    SCOPED_TRACE(std::to_string(limit_mb) + " MB");
    Launch launch;
    launch.limits = "ulimit -v " + std::to_string(limit_mb * 1000);
    launch.arguments = {"--no-intervals", "--tables", "t.csv", "--json", "r.json", "-o", "r.csv", "large.csv"};
    const Ended ended = start(scratch, launch);
    expect_clean_end(scratch, ended);
    if (ended.status == 0) {
      ++analysed;
    } else {
      EXPECT_TRUE(has(ended.error, "not enough memory")) << ended.error;
    }
    if (has(ended.error, "the run stopped: not enough memory")) {
      ++stopped;
      EXPECT_EQ(scratch.in_run(), (std::set<std::string>{"large.csv"}));
    }
    for (const char* name : {"t.csv", "r.json", "r.csv"}) fs::remove(scratch.run() / name);
  }
  EXPECT_GT(stopped, 0) << "no limit stopped the run outside the analysis";
  EXPECT_GT(analysed, 0) << "no limit let the run finish";
}

// Threads the system will not make (here for want of memory for their stacks) leave the run with
// fewer, and the same results.
TEST(hostile, threads_that_cannot_be_made_leave_fewer_and_the_same_results) {
#ifdef QUILLMERE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limits allow";
#endif
  const Scratch scratch("threads");
  scratch.write("small.csv", small_csv);
  Launch one;
  one.arguments = {"--threads", "1", "--bootstrap", "400", "small.csv"};
  const Ended expected = start(scratch, one);
  ASSERT_EQ(expected.status, 0) << expected.error;
  Launch many;
  many.limits = "ulimit -v 300000";
  many.arguments = {"--threads", "200", "--bootstrap", "400", "small.csv"};
  const Ended ended = start(scratch, many);
  expect_clean_end(scratch, ended);
  EXPECT_EQ(ended.status, 0) << ended.error;
  EXPECT_EQ(ended.output, expected.output);
}

// At the file size limit a write fails with "File too large": the run ends with that message and
// status 1 and leaves no temporary file, neither an output's nor the copy of standard input.
TEST(hostile, the_file_size_limit_fails_the_write_with_a_message) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool from_standard_input;
    const char* says;
  };
  const Case cases[] = {
      {"an output", {"-o", "r.csv", "small.csv"}, false, "cannot write r.csv: File too large"},
      {"the copy of standard input", {"-o", "r.csv", "-"}, true, "-: cannot make a temporary copy of the input: File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch("size");
    scratch.write("small.csv", small_csv);
    std::string long_input = "x,n\n";
    for (int i = 0; i < 400; ++i) long_input += "1,5\n";
    scratch.write("long.csv", long_input);
    Launch launch;
    launch.limits = "ulimit -f 1";  // 512 bytes (1,024 in some shells): less than a results table
    launch.arguments = c.arguments;
    if (c.from_standard_input) launch.input = (scratch.run() / "long.csv").string();
    const Ended ended = start(scratch, launch);
    expect_clean_end(scratch, ended);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(has(ended.error, c.says)) << ended.error;
    EXPECT_FALSE(fs::exists(scratch.run() / "r.csv"));
  }
}

// A device other than a terminal is refused by its type, named or as standard input; a stream that
// goes on without end is copied up to --copy-limit and then refused with a message.
TEST(hostile, devices_are_refused_and_endless_streams_stop_at_the_copy_limit) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string piped_from;
    const char* says;
  };
  const Case cases[] = {
      {"a named character device", {"/dev/zero"}, "/dev/null", "", "/dev/zero: not a file, a pipe or a terminal (a character device)"},
      {"a device as standard input", {"-"}, "/dev/zero", "", "-: not a file, a pipe or a terminal (a character device)"},
      {"an endless pipe", {"--copy-limit", "64K", "-"}, "/dev/null", "yes 1,5",
       "-: the input goes on beyond 65536 bytes, the most that is copied from a stream (--copy-limit raises it)"},
      {"an endless pipe named /dev/stdin", {"--copy-limit=1M", "/dev/stdin"}, "/dev/null", "yes 1,5",
       "/dev/stdin: the input goes on beyond 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch("devices");
    Launch launch;
    launch.arguments = c.arguments;
    launch.arguments.insert(launch.arguments.begin(), {"-o", "r.csv"});
    launch.input = c.input;
    launch.piped_from = c.piped_from;
    launch.timeout = std::chrono::seconds(30);
    const Ended ended = start(scratch, launch);
    expect_clean_end(scratch, ended);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(has(ended.error, c.says)) << ended.error;
    EXPECT_EQ(scratch.in_run(), std::set<std::string>{});
  }
}

// The copy limit is for streams: a regular file as standard input is copied whole.
TEST(hostile, a_file_as_standard_input_is_not_held_to_the_copy_limit) {
  const Scratch scratch("stdin-file");
  scratch.write("small.csv", small_csv);
  Launch launch;
  launch.arguments = {"--copy-limit", "10", "-"};
  launch.input = (scratch.run() / "small.csv").string();
  const Ended ended = start(scratch, launch);
  expect_clean_end(scratch, ended);
  EXPECT_EQ(ended.status, 0) << ended.error;
  EXPECT_TRUE(has(ended.output, "\n-,1,-,units,4,20,7,")) << ended.output;
}

// A figure file never replaces an input that bears its name: the run says so and ends with status 1,
// and the input is as it was.
TEST(hostile, a_figure_file_never_replaces_an_input) {
  const Scratch scratch("figure-input");
  scratch.write("small.csv", small_csv);
  scratch.write("1-001-small-frequencies.svg", small_csv);
  Launch launch;
  launch.arguments = {"--svg", ".", "small.csv", "1-001-small-frequencies.svg"};
  const Ended ended = start(scratch, launch);
  expect_clean_end(scratch, ended);
  EXPECT_EQ(ended.status, 1);
  EXPECT_TRUE(has(ended.error, "cannot write ./1-001-small-frequencies.svg: it is an input file of the run")) << ended.error;
  EXPECT_EQ(read_file(scratch.run() / "1-001-small-frequencies.svg"), small_csv);
}

// A FIFO as input is read once its writer comes, after a message that the run waits for it; a FIFO
// as output (a table or the results page) likewise waits for its reader after saying so.
TEST(hostile, fifos_are_waited_for_after_a_message) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* begins;  // what the output FIFO's reader gets first
  };
  const Case cases[] = {
      {"the results table", {"-o", "out.fifo", "in.fifo"}, "file,set,"},
      {"the results page", {"--html", "out.fifo", "-o", "r.csv", "in.fifo"}, "<!DOCTYPE html>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch("fifo");
    const std::string input = (scratch.run() / "in.fifo").string();
    const std::string output = (scratch.run() / "out.fifo").string();
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each end comes once the run has said that it waits for it; each opens without blocking, so that
    // it gives up rather than hangs should the run never open its own end.
    const auto once_said = [&](const std::string& text) {
      while (!has(read_file(scratch.root() / "stderr"), text) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    std::thread writer([&] {
      once_said("waiting for a writer");
      int fd = -1;
      while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(input.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (fd < 0) return;
      const std::string text = small_csv;
      EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fd);
    });
    std::string received;
    std::thread reader([&] {
      once_said("waiting for a reader");
      const int fd = ::open(output.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) return;
      for (bool writer_seen = false; std::chrono::steady_clock::now() < deadline;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char block[4096];
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) received.append(block, static_cast<std::size_t>(got));
        writer_seen = writer_seen || got > 0 || (ready.revents & POLLHUP) != 0;
        if (got == 0 && writer_seen) break;
      }
      ::close(fd);
    });
    Launch launch;
    launch.arguments = c.arguments;
    launch.timeout = std::chrono::seconds(30);
    const Ended ended = start(scratch, launch);
    writer.join();
    reader.join();
    expect_clean_end(scratch, ended);
    EXPECT_EQ(ended.status, 0) << ended.error;
    EXPECT_TRUE(has(ended.error, "in.fifo: waiting for a writer to this FIFO (a named pipe)")) << ended.error;
    EXPECT_TRUE(has(ended.error, "out.fifo: waiting for a reader of this FIFO (a named pipe)")) << ended.error;
    EXPECT_TRUE(received.starts_with(c.begins)) << received.substr(0, 200);
  }
}

}  // namespace
}  // namespace quillmere
