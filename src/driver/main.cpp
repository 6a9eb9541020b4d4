#include <csignal>
#include <string_view>
#include <vector>

#include "driver/run_program.h"

int main(int argc, char** argv) {
  // a console that goes away must not end the run: its writes fail and are dropped instead
  std::signal(SIGPIPE, SIG_IGN);
  // a report file that meets the file size limit fails its write and ends the run with a message
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return quillmere::run_program(arguments, quillmere::ConsoleStreams{});
}
