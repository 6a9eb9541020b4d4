#pragma once
// A small pool of threads for the data sets of a run and the bootstrap's replicates. The caller's
// thread works too, so a pool of one thread runs everything in place.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quillmere::fittool {

class WorkerPool {
 public:
  // threads >= 1 workers in all: the caller and threads - 1 of its own.
  explicit WorkerPool(unsigned threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  unsigned size() const { return size_; }

  // Calls task(worker, index) once for every index in [0, count), on any worker (0 <= worker < size(),
  // one call at a time per worker), and returns when all calls have returned. Which worker runs which
  // index is left open: a task must make its index's outcome depend on the index alone. The first
  // exception a task throws is thrown here once the others have finished. One thread calls run at a
  // time; a task that calls run on its own pool gets that run done in place, on its own worker, one
  // index after another (never a deadlock, never a second run's indices mixed into the first).
  void run(std::int64_t count, const std::function<void(unsigned worker, std::int64_t index)>& task);

 private:
  void start();
  void work(unsigned worker);
  void serve(std::stop_token stop, unsigned worker);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(unsigned, std::int64_t)>* task_ = nullptr;
  std::int64_t count_ = 0;
  std::int64_t next_ = 0;       // the next index to hand out
  std::int64_t finished_ = 0;   // indices whose call has returned
  std::uint64_t generation_ = 0;
  std::exception_ptr failure_;
  const unsigned size_;
  // The workers but the caller, from the first run that needs them: size_ - 1, or fewer when the
  // system would not make more (the workers' numbers then stay below size_, some never used).
  std::vector<std::jthread> threads_;
  bool started_ = false;
};

// The number of workers a run uses by default: the cores the process may run on, at least 1.
unsigned default_thread_count();

}  // namespace quillmere::fittool
