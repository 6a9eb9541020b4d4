#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <string_view>
#include <vector>

#include "driver/run_program.h"

namespace {

// Opens each of the console's descriptors that was closed on /dev/null, so that no file the run
// opens takes its number (a closed standard error would make the report file receive the messages).
bool open_closed_console_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // the lower descriptors are open, so the lowest free one is fd itself
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_console_descriptors()) return 1;
  // a console that goes away must not end the run: its writes fail and are dropped instead
  std::signal(SIGPIPE, SIG_IGN);
  // a report file that meets the file size limit fails its write and ends the run with a message
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return quillmere::run_program(arguments, quillmere::ConsoleStreams{});
}
