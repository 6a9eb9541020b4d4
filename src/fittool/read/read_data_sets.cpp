#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "fittool/read/detect_format.h"
#include "fittool/read/read_context.h"
#include "fittool/read/read_data_sets.h"
#include "fittool/read/read_delimited.h"
#include "fittool/read/read_fixed.h"

namespace quillmere::fittool {

namespace {

// Closes the file however reading ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The format is decided from the first two lines that hold more than blanks and separators: they are
// read a block at a time until both are whole, so a header row of thousands of columns (a wide
// spreadsheet export) is seen in full, but no further than this.
constexpr std::size_t detection_block = std::size_t{1} << 16;
constexpr std::size_t detection_limit = std::size_t{1} << 24;

// Whether start holds two whole lines that hold more than blanks and separators.
bool holds_two_lines(std::string_view start) {
  int lines = 0;
  while (!start.empty()) {
    const std::size_t end = start.find_first_of("\r\n");
    if (end == std::string_view::npos) return false;
    if (start.substr(0, end).find_first_not_of(" \t,;") != std::string_view::npos && ++lines == 2) return true;
    start.remove_prefix(end + 1);
  }
  return false;
}

// The file's first bytes, up to the end of its second line that holds a value (at least one block,
// at most detection_limit); false with errno set when the file cannot be read.
bool read_start(int fd, std::string& start) {
  start.clear();
  while (start.size() < detection_limit) {
    const std::size_t have = start.size();
    start.resize(have + detection_block);
    ssize_t got = 0;
    do {
      got = ::pread(fd, start.data() + have, detection_block, static_cast<off_t>(have));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    start.resize(have + static_cast<std::size_t>(got));
    if (got == 0 || holds_two_lines(start)) break;
  }
  return true;
}

}  // namespace

ReadSummary read_data_sets(const std::string& path, const std::string& display_name, const ReadOptions& options,
                           const std::function<void(DataSet&&)>& sink) {
  ReadSummary summary;
  ReadContext context(display_name, options, sink, summary);
  OpenFile file;
  // without blocking, so that a FIFO with no writer is refused below rather than waited for
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) {
    context.unreadable(std::strerror(errno));
    return summary;
  }
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) {
    context.unreadable(std::strerror(errno));
    return summary;
  }
  if (S_ISDIR(status.st_mode)) {
    context.unreadable(std::strerror(EISDIR));
    return summary;
  }
  // a file may be read more than once (to find its errors, to analyse it, from its start again where
  // its sets stand apart) and its format is decided from its first bytes before it is read: a pipe
  // allows neither
  if (!S_ISREG(status.st_mode)) {
    context.unreadable("not a regular file (a pipe or device is read by copying it to a file first)");
    return summary;
  }

  std::string start;
  try {
    if (!read_start(file.fd, start)) {
      context.unreadable(std::strerror(errno));
      return summary;
    }
  } catch (const std::bad_alloc&) {
    context.error({}, "not enough memory for the file's first lines", "a header row that fits in memory");
    context.finish();
    return summary;
  }
  const std::string_view first_bytes = start;
  // a spreadsheet's "Unicode text" export: no byte of it would read as meant (a classic file given as
  // such is read by the classic rules, which take any bytes as a title)
  if (options.format != InputFormat::fixed &&
      (first_bytes.starts_with("\xFF\xFE") || first_bytes.starts_with("\xFE\xFF"))) {
    context.error({}, "the file is UTF-16 text", "UTF-8 or ASCII text, as a spreadsheet's CSV export writes it");
    context.finish();
    return summary;
  }
  InputFormat format = options.format;
  if (format == InputFormat::automatic) format = detect_format(first_bytes, options.x_column, options.n_column);
  const char delimiter = choose_delimiter(first_bytes, options.x_column, options.n_column);

  try {
    if (format == InputFormat::delimited) read_delimited_data_sets(file.fd, delimiter, context);
    else read_fixed_data_sets(file.fd, context);
  } catch (const std::bad_alloc&) {
    context.error({}, "not enough memory for the data set being read", "a data set that fits in memory");
  }
  if (!context.has_errors() && summary.data_sets == 0) {
    if (status.st_size == 0) {
      context.error({}, "the file is empty", "a header row naming columns x and n and a row per unit, or classic data sets");
    } else {
      context.error({}, "the file holds no data set", "a title record, a header record and its observation records");
    }
  }
  context.finish();
  return summary;
}

}  // namespace quillmere::fittool
