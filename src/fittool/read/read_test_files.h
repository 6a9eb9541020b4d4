#pragma once
// Test fixtures for the readers: bytes written to a temporary file and read back as data sets.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fittool/read/read_data_sets.h"

namespace quillmere::fittool {

// A file that exists for the fixture's life, holding the given bytes.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view bytes) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fittool-read-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    path_ = pattern;
    std::size_t written = 0;
    while (fd >= 0 && written < bytes.size()) {
      const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (got <= 0) break;
      written += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The bytes of the file at path, empty when it cannot be read.
inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// What reading one file gave: its summary and every data set handed over.
struct ReadResult {
  ReadSummary summary;
  std::vector<DataSet> data_sets;
};

inline ReadResult read_path(const std::string& path, const std::string& display_name, const ReadOptions& options = {}) {
  ReadResult result;
  result.summary =
      read_data_sets(path, display_name, options, [&](DataSet&& data_set) { result.data_sets.push_back(std::move(data_set)); });
  return result;
}

// Reads bytes as a file shown as display_name.
inline ReadResult read_text(std::string_view bytes, const std::string& display_name = "survey.csv",
                            const ReadOptions& options = {}) {
  const TemporaryFile file(bytes);
  return read_path(file.path(), display_name, options);
}

}  // namespace quillmere::fittool
