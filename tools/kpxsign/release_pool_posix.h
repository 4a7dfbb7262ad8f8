// Closing many descriptors at once, on a few threads of its own.
//
// Moving a signed copy over its original frees the original's blocks, and a
// file system mounted to discard freed blocks at once waits for the device
// in every such free: done inside each rename, one file after the other, a
// run's renames cost a device round trip per file. Holding the original
// open through its rename and closing it here moves the free out of the
// rename, and the waits of several files overlap.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class ReleasePool {
 public:
  explicit ReleasePool(unsigned threads);
  // Returns once everything handed over is closed.
  ~ReleasePool();
  ReleasePool(const ReleasePool&) = delete;
  ReleasePool& operator=(const ReleasePool&) = delete;

  // Hands a descriptor over to be closed (a negative one is ignored). Waits
  // while kMostWaiting are waiting, so a run over many files never holds
  // more descriptors than that.
  void Release(int descriptor);

 private:
  static constexpr size_t kMostWaiting = 64;
  void CloseWaiting();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<int> waiting_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
