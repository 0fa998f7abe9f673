// vorn::call_once: the callable runs once per flag, from any thread; one that
// throws leaves the flag unset, its exception reaching the caller, and runs
// again at the next call.
#include "vorn/once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace vorn {
namespace {

TEST(CallOnce, AThrowingCallableLeavesTheFlagUnsetAndRunsAgain) {
  OnceFlag flag;
  int runs = 0;
  EXPECT_THROW(call_once(flag, [&] {
                 ++runs;
                 throw std::bad_alloc();
               }),
               std::bad_alloc);
  call_once(flag, [&] { ++runs; });
  call_once(flag, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
}

TEST(CallOnce, ThreadsThatComeTogetherRunItOnceAndSeeItsResult) {
  OnceFlag flag;
  std::atomic<int> runs{0};
  int value = 0;
  std::vector<std::thread> threads;
  std::atomic<int> seen{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      call_once(flag, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        value = 42;
        ++runs;
      });
      if (value == 42) ++seen;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(seen.load(), 8);
}

}  // namespace
}  // namespace vorn
