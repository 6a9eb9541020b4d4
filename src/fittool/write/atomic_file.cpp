#include "fittool/write/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillmere::fittool {

namespace {

// The temporary files that exist now, for the signal handler: a fixed table of fixed buffers, as a
// handler may neither allocate nor take a lock. A run has at most a handful (its table outputs, the
// results page, the figure file being written and a copy of standard input); beyond the table a file
// is still removed on every ordinary ending.
constexpr std::size_t registry_size = 16;
constexpr std::size_t registry_path_bytes = 4096;
std::array<std::array<char, registry_path_bytes>, registry_size> registered_paths{};
std::array<std::atomic<bool>, registry_size> registered{};

int register_path(const std::string& path) {
  if (path.size() >= registry_path_bytes) return -1;
  for (std::size_t i = 0; i < registry_size; ++i) {
    if (registered[i].load()) continue;
    std::memcpy(registered_paths[i].data(), path.c_str(), path.size() + 1);
    registered[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void unregister_path(int slot) {
  if (slot >= 0) registered[static_cast<std::size_t>(slot)].store(false);
}

extern "C" void remove_and_reraise(int signal_number) {
  for (std::size_t i = 0; i < registry_size; ++i)
    if (registered[i].load()) ::unlink(registered_paths[i].data());
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary name of a file beside destination, without its random end: hidden, so a listing of the
// folder during the run does not show it as a result.
std::string temporary_prefix(const std::string& destination) {
  return folder_of(destination) + "." + name_of(destination) + ".tmp-";
}

// The slot of each temporary path in the signal registry, kept beside the path.
struct Registration {
  std::string path;
  int slot = -1;
};
std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}

// Six letters or digits, different at each call of the process (and, through the clock and the
// process number, between processes), as mkstemp's XXXXXX.
std::string random_end() {
  static std::atomic<std::uint64_t> calls{0};
  std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                        (static_cast<std::uint64_t>(::getpid()) << 32) ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15u);
  // splitmix64's finaliser
  state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9u;
  state = (state ^ (state >> 27)) * 0x94D049BB133111EBu;
  state ^= state >> 31;
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string end;
  for (int i = 0; i < 6; ++i, state /= 62) end += letters[state % 62];
  return end;
}

// Creates a new file named prefix and a random end (never one that exists), open for reading and
// writing with mode (less the umask), and registers it with the signal handler before it exists, so
// that no moment of a run leaves it unknown to the handler (a signal may come on any thread). path gets
// its name; -1 with errno set when it cannot be made.
int create_registered(const std::string& prefix, mode_t mode, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + random_end();
    const int slot = register_path(name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      registrations().push_back({name, slot});
      path = std::move(name);
      return fd;
    }
    const int error = errno;
    unregister_path(slot);
    errno = error;
    if (error != EEXIST) return -1;
  }
  return -1;
}

void untrack(const std::string& path) {
  auto& all = registrations();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->path == path) {
      unregister_path(it->slot);
      all.erase(it);
      return;
    }
  }
}

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      direct_(other.direct_),
      durability_(other.durability_) {
  other.fd_ = -1;
  other.temporary_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    destination_ = std::move(other.destination_);
    temporary_ = std::move(other.temporary_);
    fd_ = other.fd_;
    direct_ = other.direct_;
    durability_ = other.durability_;
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& path, std::string& error, Durability durability) {
  discard();
  path_ = path;
  durability_ = durability;
  std::string destination = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      // a device or a pipe (/dev/null, /dev/stdout, a FIFO) is written as it is: renaming over it
      // would replace the device itself
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
      }
      fd_ = fd;
      direct_ = true;
      return true;
    }
    // a link to a file: the file is replaced, and the link stays
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      destination = resolved;
      std::free(resolved);
    }
  }
  destination_ = destination;
  // an output file gets the permissions any new file would
  const int fd = create_registered(temporary_prefix(destination), 0666, temporary_);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  return true;
}

bool AtomicFile::write(std::string_view data, std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": the file is not open";
    return false;
  }
  if (write_all(fd_, data)) return true;
  error = "cannot write " + path_ + ": " + std::strerror(errno);
  return false;
}

bool AtomicFile::commit(std::string& error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": the file is not open";
    return false;
  }
  if (direct_) {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    direct_ = false;
    if (!closed) error = "cannot write " + path_ + ": " + std::strerror(errno);
    return closed;
  }
  // a full disk may show only when the data reach it
  const bool synced = durability_ == Durability::unsynced || ::fsync(fd_) == 0 || errno == EINVAL;
  const int sync_errno = errno;
  const bool closed = ::close(fd_) == 0;
  const int close_errno = errno;
  fd_ = -1;
  if (!synced || !closed) {
    error = "cannot write " + path_ + ": " + std::strerror(!synced ? sync_errno : close_errno);
    discard();
    return false;
  }
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    discard();
    return false;
  }
  untrack(temporary_);
  temporary_.clear();
  return true;
}

void AtomicFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  direct_ = false;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    untrack(temporary_);
    temporary_.clear();
  }
}

bool write_file_atomically(const std::string& path, std::string_view text, std::string& error,
                           AtomicFile::Durability durability) {
  AtomicFile file;
  return file.open(path, error, durability) && file.write(text, error) && file.commit(error);
}

std::FILE* scratch_file_beside(const std::string& path) {
  std::string name;
  const int fd = create_registered(temporary_prefix(path), 0600, name);
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  untrack(name);
  std::FILE* file = ::fdopen(fd, "w+");
  if (file == nullptr) ::close(fd);
  return file;
}

TemporaryCopy::~TemporaryCopy() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    untrack(path_);
  }
}

bool TemporaryCopy::copy_from(int fd, std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  // private: the copy is the user's data
  const int copy = create_registered(std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/quillmere-fit-",
                                     0600, path_);
  if (copy < 0) {
    error = "cannot make a temporary copy of the input: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = "cannot read: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    if (!write_all(copy, {buffer.data(), static_cast<std::size_t>(got)})) {
      error = "cannot make a temporary copy of the input: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
  }
  if (::close(copy) != 0 && ok) {
    error = "cannot make a temporary copy of the input: " + std::string(std::strerror(errno));
    ok = false;
  }
  return ok;
}

void remove_temporary_files_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    // a signal the run was started to ignore (nohup) stays ignored
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace quillmere::fittool
