/*
 * Opens the run's files, then reads, analyses and writes out one data set at a time until no more
 * is read.
 */
#include "driver/run_program.h"

#include <memory>

#include "driver/data_set_analysis.h"
#include "driver/data_set_reading.h"
#include "driver/file_dialogue.h"
#include "driver/run_error.h"
#include "driver/run_state.h"

namespace quillmere {

int run_program(std::span<const std::string_view> arguments, const ConsoleStreams& streams) {
  // made once for the run; nothing is allocated per data set
  const auto files = std::make_unique<RunFiles>(arguments, streams);
  const auto storage = std::make_unique<RunStorage>();
  DataSet data_set;
  // The files object is made before this block, so the handler below can still report through it;
  // exceptions other than RunError pass on to the caller.
  try {
    open_run_files(*files);
    write_out(*files);
    while (read_data_set(*files, data_set, *storage)) {
      analyse_data_set(data_set, *storage, files->report);
      write_out(*files);
    }
    close_run_files(*files);
    return 0;
  } catch (const RunError& error) {
    write_run_error(*files, error);
    return 1;
  }
}

}  // namespace quillmere
