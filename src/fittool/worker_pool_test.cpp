#include "fittool/worker_pool.h"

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

}  // namespace
}  // namespace quillmere::fittool
