#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "fittool/read/read_context.h"
#include "fittool/read/read_delimited.h"
#include "fittool/read/read_fixed.h"
#include "fittool/read/readers.h"

namespace quillmere::fittool {

namespace {

// Closes the file however reading ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Bytes looked at to decide the format: the first lines of any sensible file.
constexpr std::size_t detection_bytes = std::size_t{1} << 16;

}  // namespace

bool detected_as_fixed(std::string_view start) { return detect_format(start) == InputFormat::fixed; }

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
  // every file is read twice (once to find its errors, once to analyse it) and its format is decided
  // from its first bytes before it is read: a pipe allows neither
  if (!S_ISREG(status.st_mode)) {
    context.unreadable("not a regular file (a pipe or device is read by copying it to a file first)");
    return summary;
  }

  std::array<char, detection_bytes> start{};
  ssize_t got = 0;
  do {
    got = ::pread(file.fd, start.data(), start.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    context.unreadable(std::strerror(errno));
    return summary;
  }
  const std::string_view first_bytes(start.data(), static_cast<std::size_t>(got));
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
