#include "driver/file_dialogue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "io/record_layout.h"

namespace quillmere {

namespace {

constexpr Layout banner{R"L(/, "          Quillmere", /, "          ----------------------------------", /,
    "          Beta-binomial and binomial fits to incidence data", /,
    "          with goodness-of-fit and dispersion tests", /,
    "                 Version 1.3 (1995)         ")L"};
constexpr Layout data_file_prompt{R"L(/, " Enter datafile name: ")L"};
constexpr Layout report_file_prompt{R"L(" Enter Output File Name: ")L"};
constexpr Layout data_file_block{R"L(/, /, " Data are read from file: ", /, 4X, A72)L"};

constexpr std::string_view normal_end_message = "Stop - Program terminated.\r\n";
constexpr std::string_view missing_name_question = "File name missing or blank - please enter file name\n";

// The console's logical units of the two files, as the question for a missing name shows them.
enum class FileUnit { data = 3, report = 16 };

// The console gave no line where a file name was expected: it ended, or reading it failed.
[[noreturn]] void fail_console_ended(const ReplyReader& input) {
  ErrorText error("reading", "the console");
  if (input.failed()) error << ": " << std::strerror(input.error_number());
  else error << ": end of input while a file name was expected";
  error.raise();
}

// Blanks and tabs around a name are not part of it, as the field rules treat a tab as a blank.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// A reply line as the name to open: the whole line trimmed, which the system refuses as too long
// when it went on past what the reader keeps.
void assign_reply(const ReplyReader& input, std::string_view chosen, PathName& name) {
  name.assign(chosen);
  if (input.cut()) name.fault = ENAMETOOLONG;
}

// Reads the reply to a prompt into its field (the first characters as typed) and gives the whole
// line. A console that ends here, or cannot be read, gives a blank reply while a command-line
// argument is left to stand in for it (so that a script may name both files on the command line
// with no console input at all); with none left the run cannot go on.
std::string_view read_console_reply(RunFiles& files, TextField& reply) {
  // a prompt stands on its own line when the reply is typed on the same terminal
  if (files.interactive) files.console.end_line();
  files.console_channel.flush();
  if (!files.console_input.next_line()) {
    if (files.next_argument >= files.arguments.size()) fail_console_ended(files.console_input);
    reply.fill(' ');
    return {};
  }
  FieldCursor(files.console_input.line()).text(reply);
  return files.console_input.line();
}

// The name to open: the whole reply trimmed, else the next unused command-line argument, else what
// the console gives when asked again.
void resolve_name(RunFiles& files, std::string_view reply, FileUnit unit, PathName& name) {
  std::string_view chosen = trimmed(reply);
  if (!chosen.empty() || files.console_input.cut()) {
    assign_reply(files.console_input, chosen, name);
    return;
  }
  while (chosen.empty() && files.next_argument < files.arguments.size()) {
    chosen = trimmed(files.arguments[files.next_argument++]);
  }
  if (!chosen.empty()) {
    name.assign(chosen);
    return;
  }
  while (true) {
    files.console.write_text(missing_name_question, false);
    files.console.write_text(unit == FileUnit::data ? "UNIT 3? " : "UNIT 16? ", true);
    files.console_channel.flush();
    if (!files.console_input.next_line()) fail_console_ended(files.console_input);
    chosen = trimmed(files.console_input.line());
    if (!chosen.empty() || files.console_input.cut()) {
      assign_reply(files.console_input, chosen, name);
      return;
    }
  }
}

// Raises the run-time error of a name the system cannot open, as the system would give it.
void check_name(const PathName& name, std::string_view operation) {
  if (name.fault != 0) (ErrorText(operation, name.view()) << ": " << std::strerror(name.fault)).raise();
}

void open_data_file(RunFiles& files) {
  check_name(files.data_path, "opening");
  files.data_fd = ::open(files.data_path.chars.data(), O_RDONLY | O_CLOEXEC);
  if (files.data_fd < 0) {
    (ErrorText("opening", files.data_path.view()) << ": " << std::strerror(errno)).raise();
  }
  // A directory opens but cannot be read; found now, before the report file is created for nothing.
  struct stat status {};
  if (::fstat(files.data_fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    (ErrorText("opening", files.data_path.view()) << ": " << std::strerror(EISDIR)).raise();
  }
  files.data_reader = std::make_unique<RecordReader>(files.data_fd);
}

// What stands under a name that a new file cannot be created under.
std::string_view what_exists(const PathName& name) {
  struct stat status {};
  if (::lstat(name.chars.data(), &status) != 0) return "the file already exists";
  if (S_ISDIR(status.st_mode)) return "a directory of that name exists";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device of that name exists";
  if (S_ISLNK(status.st_mode)) return "a symbolic link of that name exists";
  if (S_ISFIFO(status.st_mode)) return "a named pipe of that name exists";
  if (S_ISSOCK(status.st_mode)) return "a socket of that name exists";
  return "the file already exists";
}

void create_report_file(RunFiles& files) {
  check_name(files.report_path, "creating");
  // a new file only: an existing file, or a link planted under the name, is never written through
  files.report_fd = ::open(files.report_path.chars.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (files.report_fd < 0) {
    const int error = errno;
    (ErrorText("creating", files.report_path.view())
     << ": " << (error == EEXIST ? what_exists(files.report_path) : std::string_view(std::strerror(error))))
        .raise();
  }
  files.report_channel.set_descriptor(files.report_fd);
}

}  // namespace

RunFiles::~RunFiles() {
  if (data_fd >= 0) ::close(data_fd);
  if (report_fd >= 0) ::close(report_fd);
}

void open_run_files(RunFiles& files) {
  struct stat in {}, out {};
  files.interactive = ::isatty(files.streams.input) && ::isatty(files.streams.output) &&
                      ::fstat(files.streams.input, &in) == 0 && ::fstat(files.streams.output, &out) == 0 &&
                      in.st_rdev == out.st_rdev;
  files.report.write_console<banner>();
  files.report.write_console<data_file_prompt>();
  resolve_name(files, read_console_reply(files, files.data_file_name), FileUnit::data, files.data_path);
  open_data_file(files);
  files.report.write_console<report_file_prompt>();
  resolve_name(files, read_console_reply(files, files.report_file_name), FileUnit::report, files.report_path);
  create_report_file(files);
  files.report.write_report<banner>();
  files.report.write_report<data_file_block>(
      std::string_view(files.data_file_name.data(), files.data_file_name.size()));
}

void check_report_file(RunFiles& files) {
  if (!files.report_channel.failed()) return;
  (ErrorText("writing", files.report_path.view()) << ": " << std::strerror(files.report_channel.error_number()))
      .raise();
}

void write_out(RunFiles& files) {
  // a console that has gone away drops its output and the run goes on
  files.console_channel.flush();
  files.report_channel.flush();
  check_report_file(files);
}

void close_run_files(RunFiles& files) {
  ::close(files.data_fd);
  files.data_fd = -1;
  files.console.end_line();
  if (!files.report_channel.flush()) check_report_file(files);
  const int closed = ::close(files.report_fd);
  files.report_fd = -1;
  if (closed != 0) {
    (ErrorText("writing", files.report_path.view()) << ": " << std::strerror(errno)).raise();
  }
  files.console_channel.put(normal_end_message);
  files.console_channel.flush();
}

void write_run_error(RunFiles& files, const RunError& error) {
  files.console.end_line();
  files.console_channel.flush();
  files.report_channel.flush();
  std::string_view message = error.text();
  while (!message.empty()) {
    const ssize_t written = ::write(files.streams.error, message.data(), message.size());
    if (written <= 0) break;
    message.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace quillmere
