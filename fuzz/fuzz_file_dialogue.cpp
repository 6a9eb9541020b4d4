// Fuzz entry for the file dialogue: the input bytes are what is typed at the console and, after the
// first byte 0xff, the command-line arguments, one a line. One whole run goes over them in process in
// a folder that holds one valid data file, d.dat. A run must end with status 0 or 1, and every file
// it leaves in the folder must be named by one whole reply or argument, trimmed of blanks and tabs:
// a name is never cut short or run together. Inputs naming a path with a '/' are not run, so that no
// file is made outside the folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_program.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
  quillmere::fuzz::fail("quillmere", what, detail);
}

constexpr std::string_view data_file = "d.dat";
constexpr std::string_view data_set = "Ten units of five\n 10  5\n  3\n  2\n  1\n  0\n  4\n  2\n  1\n  0\n  0\n  1\n";

bool write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ::close(fd) == 0 && bytes.empty();
}

// The folder of the runs, made once per process, with the replies file beside its "run" folder, which
// becomes the current folder; removed at exit.
const std::string& work_folder() {
  static std::string folder;
  if (folder.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillmere-dialogue-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the work folder", std::strerror(errno));
    folder = pattern;
    if (::mkdir((folder + "/run").c_str(), 0700) != 0 || ::chdir((folder + "/run").c_str()) != 0)
      fail("cannot enter the run folder", std::strerror(errno));
    std::atexit([] {
      ::unlink((folder + "/run/d.dat").c_str());
      ::rmdir((folder + "/run").c_str());
      ::unlink((folder + "/replies").c_str());
      ::rmdir(folder.c_str());
    });
  }
  return folder;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string_view> lines_of(std::string_view text, bool drop_carriage_return) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (drop_carriage_return && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

// The names in the run folder, d.dat among them.
std::vector<std::string> folder_names() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  if (dir == nullptr) fail("cannot list the run folder", std::strerror(errno));
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(input.find('\xff'), input.size());
  const std::string_view typed = input.substr(0, split);
  // an argument cannot hold a NUL: it ends the argument there, as it would in the program's argv
  std::vector<std::string> argument_text;
  if (split < input.size()) {
    for (const std::string_view line : lines_of(input.substr(split + 1), false))
      argument_text.emplace_back(line.substr(0, std::min(line.find('\0'), line.size())));
  }
  if (typed.find('/') != std::string_view::npos) return -1;
  for (const std::string& argument : argument_text)
    if (argument.find('/') != std::string::npos) return -1;

  const std::string& folder = work_folder();
  if (!write_file(std::string(data_file), data_set)) fail("cannot write the data file", std::strerror(errno));
  if (!write_file(folder + "/replies", typed)) fail("cannot write the replies", std::strerror(errno));
  const int replies = ::open((folder + "/replies").c_str(), O_RDONLY | O_CLOEXEC);
  const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::vector<std::string_view> arguments(argument_text.begin(), argument_text.end());
  const int status = quillmere::run_program(arguments, quillmere::ConsoleStreams{replies, console, console});
  ::close(replies);
  ::close(console);

  std::vector<std::string_view> names;
  for (const std::string_view line : lines_of(typed, true)) names.push_back(trimmed(line));
  for (const std::string_view argument : arguments) names.push_back(trimmed(argument));
  int made = 0;
  for (const std::string& name : folder_names()) {
    if (name == data_file) continue;
    ++made;
    const bool named = std::find(names.begin(), names.end(), name) != names.end();
    ::unlink(name.c_str());
    if (!named) fail("a file made under a name that no reply or argument gives whole", name);
  }
  if (status != 0 && status != 1) fail("exit status other than 0 or 1", std::to_string(status));
  if (made > 1) fail("more than one file made", std::to_string(made));
  if (status == 0 && made != 1) fail("a normal end without a report file", "");
  return 0;
}
