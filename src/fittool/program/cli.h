#pragma once
// The command line of quillmere-fit, by the GNU conventions.

#include <optional>
#include <string>
#include <vector>

#include "fittool/program/options.h"

namespace quillmere::fittool {

// The --help text.
std::string help_text();

// Every long option the command line takes ("--output", ...), as registered with the parser.
std::vector<std::string> option_names();

// Reads argv into options. Returns nothing when the run should go on; otherwise the exit status, with
// what to print in out (--help, --version: status 0) or err (a usage error: status 2).
std::optional<int> parse_command_line(int argc, const char* const* argv, RunOptions& options, std::string& out,
                                      std::string& err);

// The whole program: parses the command line, runs, returns the exit status.
int tool_main(int argc, const char* const* argv);

}  // namespace quillmere::fittool
