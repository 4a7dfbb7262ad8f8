#include "tools/kpxsign/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

// Later indexes finish first: delivery must still be in order, each once,
// each after its own work, on the calling thread.
TEST(RunInOrder, DeliversInOrderWhateverOrderTheWorkFinishes) {
  static const struct {
    size_t count;
    unsigned workers;
  } kCases[] = {{0, 4}, {1, 4}, {7, 1}, {7, 3}, {40, 8}, {5, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.count << " items, " << c.workers << " workers");
    std::vector<std::atomic<bool>> worked(c.count);
    std::vector<size_t> delivered;
    std::set<unsigned> workerNumbers;
    std::mutex numbers;
    const std::thread::id caller = std::this_thread::get_id();
    bool deliveredElsewhere = false, deliveredEarly = false;
    RunInOrder(
        c.count, c.workers,
        [&](size_t index, unsigned worker) {
          std::this_thread::sleep_for(std::chrono::milliseconds((c.count - index) % 4));
          worked[index] = true;
          const std::lock_guard<std::mutex> held(numbers);
          workerNumbers.insert(worker);
        },
        [&](size_t index) {
          delivered.push_back(index);
          deliveredElsewhere |= std::this_thread::get_id() != caller;
          deliveredEarly |= !worked[index];
        },
        [] {});
    std::vector<size_t> expected(c.count);
    for (size_t i = 0; i < c.count; ++i) expected[i] = i;
    EXPECT_EQ(expected, delivered);
    EXPECT_FALSE(deliveredElsewhere);
    EXPECT_FALSE(deliveredEarly);
    for (unsigned worker : workerNumbers) EXPECT_LT(worker, std::max(1u, c.workers));
  }
}

TEST(RunInOrder, TicksWhileSlowWorkGoesOn) {
  int ticks = 0;
  RunInOrder(
      1, 1, [](size_t, unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }, [](size_t) {},
      [&] { ++ticks; });
  EXPECT_GE(ticks, 2);
}

}  // namespace
