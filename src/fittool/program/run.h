#pragma once
// A run of the data tool: every file through the readers, every data set through the analysis, every
// result to the writers as it comes, and the run's outcome as an exit status.

#include <unistd.h>

#include "fittool/program/options.h"

namespace quillmere::fittool {

// The run's standard streams as file descriptors (tests give files of their own).
struct Streams {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  int error = STDERR_FILENO;
};

// Runs options' files and returns the exit status (exit_analysed or exit_not_analysed). Each file is
// read once to find its errors, then again to analyse its data sets, so a file with an error has none
// analysed; standard input and other streams are first copied to a temporary file. Data sets are
// analysed a bounded batch at a time on options.threads threads and written in input order, so memory
// is set by the threads and the largest data sets, and no byte of any output depends on the number of
// threads. Output files are committed at the end,
// and only when no input file had errors; diagnostics go to streams.error as "quillmere-fit: ...".
int run(const RunOptions& options, const Streams& streams);

}  // namespace quillmere::fittool
