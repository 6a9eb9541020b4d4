#pragma once
// Reading the files of an end-to-end case, shared by the tests of examples/.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares byte for byte; on a difference shows the first differing line of both sides.
inline void expect_same(const std::string& what, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  const auto e = lines_of(expected);
  const auto a = lines_of(actual);
  std::size_t i = 0;
  while (i < e.size() && i < a.size() && e[i] == a[i]) ++i;
  ADD_FAILURE() << what << " differs at line " << i + 1 << "\n  expected: "
                << (i < e.size() ? "[" + e[i] + "]" : "<end>") << "\n  actual:   "
                << (i < a.size() ? "[" + a[i] + "]" : "<end>") << "\n  (expected " << expected.size()
                << " bytes, got " << actual.size() << ")";
}

}  // namespace quillmere
