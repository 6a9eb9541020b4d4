#include "fittool/write/atomic_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("fittool-atomic-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(path_)) all.insert(entry.path().filename().string());
    return all;
  }

 private:
  fs::path path_;
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool write_whole(const std::string& path, const std::string& text, const std::function<void()>& before_waiting = {}) {
  AtomicFile file;
  std::string error;
  const bool written = file.open(path, error, before_waiting) && file.write(text, error) && file.commit(error);
  EXPECT_TRUE(written) << error;
  return written;
}

// A file that replaces another keeps its mode, its owner and its group; a symbolic link, live or
// dangling, is written through and stays a link; a hard link's other name keeps the old contents.
TEST(atomic_file, replacing_keeps_the_old_files_mode_owner_and_links) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const Folder&)> make;  // makes "out" (and what it links to)
    std::function<void(const Folder&)> check;
  };
  const auto mode_of = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status;
  };
  const Case cases[] = {
      {"mode 0600", [](const Folder& f) { put(f / "out", "old"); ::chmod((f / "out").c_str(), 0600); },
       [&](const Folder& f) { EXPECT_EQ(mode_of(f / "out").st_mode & 07777, 0600u); }},
      {"mode 0640 of another owner and group",
       [&](const Folder& f) {
         put(f / "out", "old");
         ::chmod((f / "out").c_str(), 0640);
         if (root) {
           EXPECT_EQ(::chown((f / "out").c_str(), 65534, 65534), 0);
         }
       },
       [&](const Folder& f) {
         const struct stat status = mode_of(f / "out");
         EXPECT_EQ(status.st_mode & 07777, 0640u);
         if (root) {
           EXPECT_EQ(status.st_uid, 65534u);
           EXPECT_EQ(status.st_gid, 65534u);
         }
       }},
      {"a live symbolic link", [](const Folder& f) { put(f / "target", "old"); fs::create_symlink("target", f / "out"); },
       [&](const Folder& f) {
         EXPECT_TRUE(fs::is_symlink(f / "out"));
         EXPECT_EQ(contents(f / "target"), "new");
       }},
      {"a dangling symbolic link", [](const Folder& f) { fs::create_symlink("target", f / "out"); },
       [&](const Folder& f) {
         EXPECT_TRUE(fs::is_symlink(f / "out"));
         EXPECT_EQ(contents(f / "target"), "new");
       }},
      {"a link to a link", [](const Folder& f) { fs::create_symlink("middle", f / "out"); fs::create_symlink("target", f / "middle"); },
       [&](const Folder& f) {
         EXPECT_TRUE(fs::is_symlink(f / "out"));
         EXPECT_TRUE(fs::is_symlink(f / "middle"));
         EXPECT_EQ(contents(f / "target"), "new");
       }},
      {"a hard link", [](const Folder& f) { put(f / "out", "old"); fs::create_hard_link(f / "out", f / "other"); },
       [&](const Folder& f) { EXPECT_EQ(contents(f / "other"), "old"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder folder;
    c.make(folder);
    const std::set<std::string> before = folder.names();
    ASSERT_TRUE(write_whole((folder / "out").string(), "new"));
    EXPECT_EQ(contents(folder / "out"), "new");
    c.check(folder);
    std::set<std::string> expected = before;
    expected.insert("target");  // a dangling link's target is made
    for (const std::string& name : folder.names()) EXPECT_TRUE(expected.count(name)) << "left " << name;
  }
}

// A new file gets the permissions any new file gets, and a loop of links is an error, not a hang.
TEST(atomic_file, a_new_file_and_a_loop_of_links) {
  const Folder folder;
  ASSERT_TRUE(write_whole((folder / "new").string(), "text"));
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(folder / "new").permissions(), static_cast<fs::perms>(0666 & ~mask));
  fs::create_symlink("b", folder / "a");
  fs::create_symlink("a", folder / "b");
  AtomicFile file;
  std::string error;
  EXPECT_FALSE(file.open((folder / "a").string(), error));
  EXPECT_NE(error.find("Too many levels of symbolic links"), std::string::npos) << error;
}

// A FIFO that no process reads yet is said before the open waits for its reader; here the reader
// starts when it is said.
TEST(atomic_file, a_fifo_without_a_reader_is_said_before_it_is_waited_for) {
  ::alarm(60);  // a test that would hang ends instead
  const Folder folder;
  const std::string fifo = (folder / "out.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader;
  bool said = false;
  const auto start_reader = [&] {
    said = true;
    // the open waits for the writer's, which follows once this is said; the alarm ends a hang
    reader = std::thread([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      char block[256];
      for (ssize_t got = 0; (got = ::read(fd, block, sizeof block)) > 0;) received.append(block, static_cast<std::size_t>(got));
      ::close(fd);
    });
  };
  EXPECT_TRUE(write_whole(fifo, "through the pipe", start_reader));
  if (reader.joinable()) reader.join();
  EXPECT_TRUE(said);
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(folder / "out.fifo"));
  ::alarm(0);
}

// Scratch files live in TMPDIR and have no name there from the start.
TEST(atomic_file, scratch_files_are_unnamed_in_tmpdir) {
  const Folder folder;
  const char* previous = std::getenv("TMPDIR");
  const std::string kept = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", (folder / "").c_str(), 1);
  std::FILE* scratch = open_scratch_file();
  if (previous != nullptr) ::setenv("TMPDIR", kept.c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_NE(scratch, nullptr);
  EXPECT_TRUE(folder.names().empty());
  ASSERT_GE(std::fputs("part", scratch), 0);
  std::rewind(scratch);
  char back[8] = {};
  EXPECT_EQ(std::fread(back, 1, 4, scratch), 4u);
  EXPECT_EQ(std::string(back), "part");
  std::fclose(scratch);
}

// A signal that arrives while a file is being written, a table (flushed to disk before its rename) or
// a figure (renamed unflushed), removes its temporary file before the signal ends the process as it
// would have; an earlier file of that name stays as it was.
TEST(atomic_file, a_signal_while_a_file_is_written_leaves_no_temporary_file) {
  struct Case {
    const char* name;
    AtomicFile::Durability durability;
    int signal_number;
  };
  const Case cases[] = {
      {"a table, SIGINT", AtomicFile::Durability::synced, SIGINT},
      {"a figure, SIGINT", AtomicFile::Durability::unsynced, SIGINT},
      {"a figure, SIGTERM", AtomicFile::Durability::unsynced, SIGTERM},
      {"a figure, SIGHUP", AtomicFile::Durability::unsynced, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Folder folder;
    const fs::path path = folder / "003-dogwood-profile.svg";
    put(path, "before");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      remove_temporary_files_on_signals();
      AtomicFile file(c.durability);
      std::string error;
      if (!file.open(path.string(), error) || !file.write("<svg>half a figure", error)) ::_exit(90);
      // the temporary file is there, beside its destination, until the signal
      if (folder.names().size() != 2) ::_exit(91);
      std::raise(c.signal_number);
      ::_exit(92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(folder.names(), std::set<std::string>{"003-dogwood-profile.svg"});
    EXPECT_EQ(contents(path), "before");
  }
}

// Written whole under its own name with either durability, or, when the folder is missing, not at all
// and with a message naming the file.
TEST(atomic_file, write_file_atomically_leaves_the_file_alone) {
  const Folder folder;
  for (const AtomicFile::Durability durability : {AtomicFile::Durability::synced, AtomicFile::Durability::unsynced}) {
    const fs::path path = folder / "figure.svg";
    std::string error;
    ASSERT_TRUE(write_file_atomically(path.string(), "<svg/>\n", error, durability)) << error;
    EXPECT_EQ(contents(path), "<svg/>\n");
    EXPECT_EQ(folder.names(), std::set<std::string>{"figure.svg"});
  }
  std::string error;
  const std::string missing = (folder / "missing").string() + "/figure.svg";
  EXPECT_FALSE(write_file_atomically(missing, "<svg/>\n", error, AtomicFile::Durability::unsynced));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_EQ(folder.names(), std::set<std::string>{"figure.svg"});
}

}  // namespace
}  // namespace quillmere::fittool
