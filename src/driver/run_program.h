#pragma once
// The run: banner, file dialogue, the data-set loop and the end of the run.

#include <span>
#include <string_view>

namespace quillmere {

// Descriptors of the console's three streams.
struct ConsoleStreams {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Runs the program; arguments are the command-line arguments after the program name (replacement
// file names). Returns the exit status: 0 for a normal end, 1 after a run-time error.
int run_program(std::span<const std::string_view> arguments, const ConsoleStreams& streams);

}  // namespace quillmere
