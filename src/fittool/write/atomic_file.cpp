#include "fittool/write/atomic_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// mkstemp gives 0600; an output file gets the permissions any new file would.
void permissions_of_a_new_file(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
}

// A file that replaces another keeps its permissions, and its owner and group as far as the process
// may give them (a process that is not the owner's may still give the group, if it is one of its own).
void take_mode_and_owner(int fd, const struct stat& old) {
  ::fchmod(fd, old.st_mode & 07777);
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // a change of owner may clear the set-user and set-group bits: they are set again where allowed
  if ((old.st_mode & 06000) != 0) ::fchmod(fd, old.st_mode & 07777);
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

// The name of a file in TMPDIR, else /tmp, without its random end.
std::string scratch_prefix() {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/quillmere-fit-";
}

// The path that path names once its symbolic links are followed, whether or not the last one's
// target exists (a dangling link names the file to make); false with errno set on a loop of links.
bool resolve_links(const std::string& path, std::string& resolved) {
  resolved = path;
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size());
    if (length < 0) return false;
    target.resize(static_cast<std::size_t>(length));
    resolved = target.starts_with('/') ? target : folder_of(resolved) + target;
  }
  errno = ELOOP;
  return false;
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
// writing with mode 0600, and registers it with the signal handler before it exists: mkstemp would
// leave a moment between the file and its registration in which a signal, on whichever thread it
// comes, left the file behind. path gets its name; -1 with errno set when it cannot be made.
int create_registered(const std::string& prefix, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + random_end();
    const int slot = register_path(name);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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

bool AtomicFile::open(const std::string& path, std::string& error, const std::function<void()>& before_waiting) {
  discard();
  path_ = path;
  // a symbolic link, live or dangling, is written through: the file it names is made or replaced, and
  // the link stays
  std::string destination;
  if (!resolve_links(path, destination)) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  const bool exists = ::stat(destination.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    // a device or a pipe (/dev/null, /dev/stdout, a FIFO) is written as it is: renaming over it
    // would replace the device itself. A FIFO that no process reads yet would hold the open without
    // a word: it is said first.
    int fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(status.st_mode)) {
      if (before_waiting) before_waiting();
      fd = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
    } else if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    fd_ = fd;
    direct_ = true;
    return true;
  }
  destination_ = destination;
  // hidden, so a listing of the folder during the run does not show it as a result
  const int fd = create_registered(folder_of(destination) + "." + name_of(destination) + ".tmp-", temporary_);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (exists) take_mode_and_owner(fd, status);
  else permissions_of_a_new_file(fd);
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

TemporaryCopy::~TemporaryCopy() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    untrack(path_);
  }
}

bool TemporaryCopy::copy_from(int fd, std::int64_t limit, std::string& error) {
  const int copy = create_registered(scratch_prefix(), path_);
  if (copy < 0) {
    error = "cannot make a temporary copy of the input: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  std::int64_t copied = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // a FIFO opened without blocking: wait for its writer's bytes or its end
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      error = "cannot read: " + std::string(std::strerror(errno));
      ok = false;
      break;
    }
    if (static_cast<std::int64_t>(got) > limit - copied) {
      error = "the input goes on beyond " + std::to_string(limit) +
              " bytes, the most that is copied from a stream (--copy-limit raises it)";
      ok = false;
      break;
    }
    copied += got;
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

bool write_file_atomically(const std::string& path, std::string_view text, std::string& error,
                           AtomicFile::Durability durability) {
  AtomicFile file(durability);
  return file.open(path, error) && file.write(text, error) && file.commit(error);
}

std::FILE* open_scratch_file() {
  std::string name;
  const int fd = create_registered(scratch_prefix(), name);
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  untrack(name);
  std::FILE* file = ::fdopen(fd, "w+");
  if (file == nullptr) ::close(fd);
  return file;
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
