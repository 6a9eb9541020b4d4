#include "fittool/write/atomic_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace quillmere::fittool {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed at the end.
struct Folder {
  explicit Folder(const std::string& name)
      : path(fs::temp_directory_path() / ("quillmere-atomic-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& entry : fs::directory_iterator(path)) all.insert(entry.path().filename().string());
    return all;
  }
  fs::path path;
};

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A signal that arrives while a file is being written, a table (flushed to disk before its rename) or
// a figure (renamed unflushed), removes its temporary file before the signal ends the process as it
// would have; an earlier file of that name stays as it was.
TEST(AtomicFile, a_signal_while_a_file_is_written_leaves_no_temporary_file) {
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
    const Folder folder("signal");
    const fs::path path = folder.path / "003-dogwood-profile.svg";
    std::ofstream(path) << "before";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      remove_temporary_files_on_signals();
      AtomicFile file;
      std::string error;
      if (!file.open(path.string(), error, c.durability) || !file.write("<svg>half a figure", error)) ::_exit(90);
      // the temporary file is there, beside its destination, until the signal
      if (std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()) != 2) ::_exit(91);
      std::raise(c.signal_number);
      ::_exit(92);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(folder.names(), std::set<std::string>{"003-dogwood-profile.svg"});
    EXPECT_EQ(read_whole(path), "before");
  }
}

// Written whole under its own name with either durability, or, when the folder is missing, not at all
// and with a message naming the file.
TEST(AtomicFile, write_file_atomically_leaves_the_file_alone) {
  const Folder folder("whole");
  for (const AtomicFile::Durability durability : {AtomicFile::Durability::synced, AtomicFile::Durability::unsynced}) {
    const fs::path path = folder.path / "figure.svg";
    std::string error;
    ASSERT_TRUE(write_file_atomically(path.string(), "<svg/>\n", error, durability)) << error;
    EXPECT_EQ(read_whole(path), "<svg/>\n");
    EXPECT_EQ(folder.names(), std::set<std::string>{"figure.svg"});
  }
  std::string error;
  const std::string missing = (folder.path / "missing" / "figure.svg").string();
  EXPECT_FALSE(write_file_atomically(missing, "<svg/>\n", error, AtomicFile::Durability::unsynced));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_EQ(folder.names(), std::set<std::string>{"figure.svg"});
}

// The page's scratch files have no name in the folder from the start, and read back what was written.
TEST(AtomicFile, scratch_files_have_no_name) {
  const Folder folder("scratch");
  std::FILE* scratch = scratch_file_beside((folder.path / "page.html").string());
  ASSERT_NE(scratch, nullptr);
  EXPECT_TRUE(folder.names().empty());
  ASSERT_GE(std::fputs("<tr>row</tr>", scratch), 0);
  std::fflush(scratch);
  std::rewind(scratch);
  char back[32] = {};
  EXPECT_EQ(std::fread(back, 1, sizeof back - 1, scratch), 12u);
  EXPECT_STREQ(back, "<tr>row</tr>");
  std::fclose(scratch);
  EXPECT_EQ(scratch_file_beside((folder.path / "missing" / "page.html").string()), nullptr);
}

}  // namespace
}  // namespace quillmere::fittool
