#pragma once
// Output files that appear whole or not at all: written under a temporary name in the destination's
// folder and renamed over it once complete, so a failed or interrupted run leaves neither half a table
// nor a temporary file, and an earlier file of that name stays as it was until the new one is done.
// A destination that exists and is not a regular file (/dev/null, a FIFO) is written directly.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere::fittool {

class AtomicFile {
 public:
  // Whether commit flushes the file to disk before it takes its name: a table does; a figure file,
  // of which a run writes thousands, is renamed as soon as it is written.
  enum class Durability : bool { synced, unsynced };

  AtomicFile() = default;
  explicit AtomicFile(Durability durability) : durability_(durability) {}
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();

  // Creates the temporary file beside path, with the mode, owner and group of the file it will replace
  // (as far as the process may set them; a new file gets what any new file would). A symbolic link,
  // live or dangling, is written through: its target is made or replaced and the link stays. A hard
  // link is not: the new file takes the name, the other names keep the old contents. A destination
  // that is not a regular file is opened as it is; before_waiting, when given, is called before the
  // open waits for a FIFO's reader. On failure returns false with error saying why.
  bool open(const std::string& path, std::string& error, const std::function<void()>& before_waiting = {});
  // Writes all of data; on failure (a full disk) returns false with error saying why.
  bool write(std::string_view data, std::string& error);
  // Flushes the file to disk (unless unsynced) and gives it its name; on failure removes it.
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

// A copy of a stream (standard input, a pipe) in a temporary file, so it can be read again; removed
// when the object goes.
class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
  ~TemporaryCopy();

  // Copies everything that can be read from fd (waiting on a descriptor that does not block), at most
  // limit bytes; on failure, or when the stream goes on beyond limit, returns false with error saying
  // why.
  bool copy_from(int fd, std::int64_t limit, std::string& error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An unnamed file in TMPDIR (else /tmp) for parts of an output until it is put together, open for
// reading and writing: its name is removed at once, so nothing of it is left however the run ends.
// nullptr with errno set when it cannot be made.
std::FILE* open_scratch_file();

// Removes the temporary files above when the run is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE, then
// ends it as the signal would have. Called once, before any file is made.
void remove_temporary_files_on_signals();

// Writes all of data to the descriptor fd, again after an interruption by a signal; false on an
// error, with errno saying which.
bool write_all(int fd, std::string_view data);

}  // namespace quillmere::fittool
