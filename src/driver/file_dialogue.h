#pragma once
// The console dialogue of a run and the files it names: from the banner and the two prompts to the
// end message, and the run-time error that ends a run early.

#include "driver/run_error.h"
#include "driver/run_state.h"

namespace quillmere {

// The banner and the two prompts on the console; opens the data file and creates the report file
// under the names replied (a blank reply takes the next unused command-line argument, or else the
// console asks again; a console that has ended counts as a blank reply while an argument is left),
// then writes the banner and the data file's name to the report file. Raises a run-time error when a
// file cannot be opened or created, or the console ends where a name is expected and no argument is
// left.
void open_run_files(RunFiles& files);

// Raises the run-time error of a report file whose writing has failed.
void check_report_file(RunFiles& files);

// Writes out what the console and the report file hold, so that everything analysed is on screen and
// on disk before the run waits for more input; raises the run-time error of a report file whose
// writing has failed.
void write_out(RunFiles& files);

// The normal end: closes both files, ends the console's open line and writes the end message.
void close_run_files(RunFiles& files);

// Ends the console's open line, writes out what the report holds and puts the error's message on the
// standard error stream.
void write_run_error(RunFiles& files, const RunError& error);

}  // namespace quillmere
