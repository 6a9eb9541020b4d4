#pragma once
// Output files that appear whole or not at all: written under a temporary name in the destination's
// folder and renamed over it once complete, so a failed or interrupted run leaves neither half a table
// nor a temporary file, and an earlier file of that name stays as it was until the new one is done.
// A destination that exists and is not a regular file (/dev/null, a FIFO) is written directly.

#include <cstdio>
#include <string>
#include <string_view>

namespace quillmere::fittool {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  // Whether commit flushes the file to disk before it takes its name: a table does; a figure file,
  // of which a run writes thousands, is renamed as soon as it is written.
  enum class Durability : bool { synced, unsynced };

  // Creates the temporary file beside path; on failure returns false with error saying why.
  bool open(const std::string& path, std::string& error, Durability durability = Durability::synced);
  // Writes all of data; on failure (a full disk) returns false with error saying why.
  bool write(std::string_view data, std::string& error);
  // Flushes the file to disk (when synced) and gives it its name; on failure removes it.
  bool commit(std::string& error);
  // Removes the temporary file; the destination is left as it was.
  void discard();

  const std::string& path() const { return path_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  std::string path_;
  std::string destination_;  // path_ with its links resolved: the file that the rename replaces
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;  // written in place: a device or a pipe
  Durability durability_ = Durability::synced;
};

// Writes text to path whole or not at all through an AtomicFile; false with error saying why.
bool write_file_atomically(const std::string& path, std::string_view text, std::string& error,
                           AtomicFile::Durability durability = AtomicFile::Durability::synced);

// An unnamed temporary file in the folder of path (removed from the folder as soon as it is made, so
// nothing is left whatever ends the run), open for reading and writing; nullptr with errno set when it
// cannot be made.
std::FILE* scratch_file_beside(const std::string& path);

// A copy of a stream (standard input, a pipe) in a temporary file, so it can be read twice; removed
// when the object goes.
class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy();

  // Copies everything that can be read from fd; on failure returns false with error saying why.
  bool copy_from(int fd, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes the temporary files above when the run is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE, then
// ends it as the signal would have. Called once, before any file is made.
void remove_temporary_files_on_signals();

// Writes all of data to the descriptor fd, again after an interruption by a signal; false on an
// error, with errno saying which.
bool write_all(int fd, std::string_view data);

}  // namespace quillmere::fittool
