#include "fittool/resample/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>

namespace quillmere::fittool {

namespace {

// The pool and worker whose task this thread is running, if any.
thread_local const WorkerPool* running_pool = nullptr;
thread_local unsigned running_worker = 0;

// Marks the thread as running tasks of a pool for as long as it lives.
class RunningTask {
 public:
  RunningTask(const WorkerPool* pool, unsigned worker)
      : previous_pool_(running_pool), previous_worker_(running_worker) {
    running_pool = pool;
    running_worker = worker;
  }
  RunningTask(const RunningTask&) = delete;
  RunningTask& operator=(const RunningTask&) = delete;
  ~RunningTask() {
    running_pool = previous_pool_;
    running_worker = previous_worker_;
  }

 private:
  const WorkerPool* previous_pool_;
  unsigned previous_worker_;
};

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : size_(threads > 1 ? threads : 1) {}

void WorkerPool::start() {
  // Started at the first run with work for more than one: a run of one small data set does not pay
  // for starting threads it would never use.
  // When the system lets no more threads be made (ulimit -u, or no address space for their stacks),
  // the run goes on with fewer: the results do not depend on the number of workers, and the caller's
  // thread is always one. Half of those made are let go again, so that whatever ran out has room left
  // for the work itself (the stacks of the threads that fitted would otherwise take all the memory).
  bool refused = false;
  try {
    threads_.reserve(size_ - 1);
    for (unsigned worker = 1; worker < size_; ++worker) {
      threads_.emplace_back([this, worker](std::stop_token stop) { serve(stop, worker); });
    }
  } catch (const std::system_error&) {
    refused = true;
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  if (refused) {
    const std::size_t kept = threads_.size() / 2;
    for (std::size_t i = kept; i < threads_.size(); ++i) threads_[i].request_stop();
    // each joins as it goes, woken by its stop request
    threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(kept), threads_.end());
  }
  started_ = true;
}

WorkerPool::~WorkerPool() {
  for (std::jthread& thread : threads_) thread.request_stop();
  // condition_variable_any wakes waiters on a stop request by itself; the threads join as they go.
}

void WorkerPool::run(std::int64_t count, const std::function<void(unsigned, std::int64_t)>& task) {
  if (count <= 0) return;
  if (running_pool == this) {
    // A task of this pool asks for a run of its own: the other workers may all be waiting on tasks
    // like it, so it runs in place, on the worker that asked, one index after another.
    for (std::int64_t index = 0; index < count; ++index) task(running_worker, index);
    return;
  }
  if (count > 1 && size_ > 1 && !started_) start();
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  work(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return finished_ == count_; });
  task_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

void WorkerPool::work(unsigned worker) {
  std::unique_lock lock(mutex_);
  while (task_ != nullptr && next_ < count_) {
    // Indices go out in blocks, about eight per worker in all, so that short tasks do not queue on the
    // lock, while the last blocks stay small enough to even out the workers' shares.
    const std::int64_t block = std::max<std::int64_t>(1, (count_ - next_) / (8 * static_cast<std::int64_t>(size())));
    const std::int64_t begin = next_;
    const std::int64_t end = begin + std::min(block, count_ - begin);
    next_ = end;
    const auto* task = task_;
    lock.unlock();
    std::exception_ptr failure;
    std::int64_t done = 0;
    const RunningTask running(this, worker);
    try {
      for (std::int64_t index = begin; index < end; ++index, ++done) (*task)(worker, index);
    } catch (...) {
      failure = std::current_exception();
      ++done;
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    // After a failure the indices not yet run are counted as done without running.
    finished_ += failure ? end - begin : done;
    if (failure_) {
      finished_ += count_ - next_;
      next_ = count_;
    }
    if (finished_ == count_) done_.notify_all();
  }
}

void WorkerPool::serve(std::stop_token stop, unsigned worker) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
    }
    work(worker);
  }
}

unsigned default_thread_count() {
  // The cores the process may run on (taskset, a container's cpuset), which may be fewer than the
  // machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace quillmere::fittool
