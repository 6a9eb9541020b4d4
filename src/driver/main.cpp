#include <csignal>
#include <string_view>
#include <vector>

#include "driver/run_program.h"
#include "io/standard_descriptors.h"

int main(int argc, char** argv) {
  if (!quillmere::open_closed_standard_descriptors()) return 1;
  // a console that goes away must not end the run: its writes fail and are dropped instead
  std::signal(SIGPIPE, SIG_IGN);
  // a report file that meets the file size limit fails its write and ends the run with a message
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return quillmere::run_program(arguments, quillmere::ConsoleStreams{});
}
