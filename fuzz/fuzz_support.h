#pragma once
// What the fuzz entries share: ending on a broken promise with what broke it, and one scratch folder
// per process for the files a run reads and writes.

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace quillmere::fuzz {

// Writes "TARGET fuzz: WHAT" and the detail in brackets to standard error, then aborts, so that the
// fuzzer keeps the input.
[[noreturn]] inline void fail(std::string_view target, std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "%.*s fuzz: %.*s\n  [%.*s]\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A folder named STEM-XXXXXX under TMPDIR (or /tmp), made at the first call and removed at the
// process's exit; every run removes its own files. Kept in a plain array, which no exit handler
// outlives.
inline const char* work_folder(std::string_view target, std::string_view stem) {
  static std::array<char, 4096> folder{};
  if (folder[0] == '\0') {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + std::string(stem) + "-XXXXXX";
    if (pattern.size() >= folder.size()) fail(target, "TMPDIR is too long", pattern);
    std::memcpy(folder.data(), pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(folder.data()) == nullptr) fail(target, "cannot make the work folder", std::strerror(errno));
    std::atexit([] { ::rmdir(folder.data()); });
  }
  return folder.data();
}

}  // namespace quillmere::fuzz
