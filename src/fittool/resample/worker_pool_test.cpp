#include "fittool/resample/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace quillmere::fittool {
namespace {

TEST(worker_pool, runs_every_index_once_in_run_after_run) {
  // Many short runs back to back: a worker that woke late for one run must not take indices of the
  // next twice or leave any out.
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(pool.size(), threads);
    for (const std::int64_t count : {0, 1, 2, 7, 100, 1000}) {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(count));
      std::atomic<bool> worker_in_range = true;
      pool.run(count, [&](unsigned worker, std::int64_t index) {
        if (worker >= threads) worker_in_range = false;
        ++calls[static_cast<std::size_t>(index)];
      });
      EXPECT_TRUE(worker_in_range);
      for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
    }
  }
}

TEST(worker_pool, hands_a_task_exception_to_the_caller_and_stays_usable) {
  WorkerPool pool(4);
  EXPECT_THROW(pool.run(50,
                        [](unsigned, std::int64_t index) {
                          if (index == 17) throw std::runtime_error("replicate 17");
                        }),
               std::runtime_error);
  std::atomic<std::int64_t> total = 0;
  pool.run(10, [&](unsigned, std::int64_t index) { total += index; });
  EXPECT_EQ(total.load(), 45);
}

TEST(worker_pool, runs_a_run_asked_for_by_its_own_task_in_place) {
  // Every outer task asks for an inner run on the same pool, as a data set's analysis might ask for
  // its replicates: no deadlock, every inner index once, on the worker of the task that asked.
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    constexpr std::int64_t outer = 40;
    constexpr std::int64_t inner = 25;
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(outer * inner));
    std::atomic<bool> same_worker = true;
    pool.run(outer, [&](unsigned worker, std::int64_t i) {
      pool.run(inner, [&](unsigned inner_worker, std::int64_t j) {
        if (inner_worker != worker) same_worker = false;
        ++calls[static_cast<std::size_t>(i * inner + j)];
      });
    });
    EXPECT_TRUE(same_worker);
    for (const std::atomic<int>& c : calls) EXPECT_EQ(c.load(), 1);
    // and the pool runs in parallel again afterwards
    std::atomic<std::int64_t> total = 0;
    pool.run(100, [&](unsigned, std::int64_t index) { total += index; });
    EXPECT_EQ(total.load(), 4950);
  }
}

}  // namespace
}  // namespace quillmere::fittool
