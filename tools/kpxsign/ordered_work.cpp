#include "tools/kpxsign/ordered_work.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void RunInOrder(size_t count, unsigned workers, const std::function<void(size_t, unsigned)>& work,
                const std::function<void(size_t)>& deliver, const std::function<void()>& tick) {
  std::mutex lock;
  std::condition_variable finished;
  std::vector<bool> done(count, false);
  std::atomic<size_t> next{0};
  const auto loop = [&](unsigned worker) {
    for (size_t index = next++; index < count; index = next++) {
      work(index, worker);
      {
        const std::lock_guard<std::mutex> held(lock);
        done[index] = true;
      }
      // Woken after the lock is let go, the delivering thread does not wait
      // for it again.
      finished.notify_one();
    }
  };
  std::vector<std::thread> threads;
  const unsigned started = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(workers, count)));
  for (unsigned worker = 0; worker < started && count > 0; ++worker) threads.emplace_back(loop, worker);
  for (size_t delivered = 0; delivered < count; ++delivered) {
    std::unique_lock<std::mutex> held(lock);
    while (!done[delivered])
      if (finished.wait_for(held, std::chrono::milliseconds(200)) == std::cv_status::timeout) {
        held.unlock();
        tick();
        held.lock();
      }
    held.unlock();
    deliver(delivered);
  }
  for (std::thread& thread : threads) thread.join();
}

unsigned DefaultWorkers() { return std::max(1u, std::thread::hardware_concurrency()); }
