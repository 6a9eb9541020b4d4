#pragma once
// Reading the files of an end-to-end case, shared by the tests of examples/.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmere {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Whether a file of a case folder describes the case rather than being one of its input files.
inline bool is_case_file(const std::string& name) {
  return name == "replies" || name == "arguments" || name == "console.expected" || name == "report.expected" ||
         name == "stderr.expected" || name == "status" || name == "report.txt.before" ||
         name == "closed";
}

}  // namespace quillmere
