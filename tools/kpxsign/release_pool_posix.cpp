/*
 * Closes descriptors on a fixed set of threads fed by one bounded queue. Release waits while 64
 * are queued, and each closer takes from the front. The destructor sets closing_ and joins, and
 * threads leave only once the queue is empty. With no threads, Release closes at once.
 */
#include "tools/kpxsign/release_pool_posix.h"

#include <unistd.h>

#include <system_error>

ReleasePool::ReleasePool(unsigned threads) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { CloseWaiting(); });
  } catch (const std::system_error&) {
    // Fewer threads (none: the caller's own) close the same descriptors.
  }
}

ReleasePool::~ReleasePool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  // The threads leave only once nothing is waiting.
  for (std::thread& thread : threads_) thread.join();
}

void ReleasePool::Release(int descriptor) {
  if (descriptor < 0) return;
  if (threads_.empty()) {
    close(descriptor);
    return;
  }
  std::unique_lock<std::mutex> hold(lock_);
  // One condition variable serves both full-queue waiters and idle closers, so each change wakes
  // all of them.
  changed_.wait(hold, [this] { return waiting_.size() < kMostWaiting; });
  waiting_.push_back(descriptor);
  hold.unlock();
  changed_.notify_all();
}

void ReleasePool::CloseWaiting() {
  for (;;) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !waiting_.empty() || closing_; });
    // An empty queue here means closing_ is set. While descriptors remain, threads keep closing
    // even after closing_.
    if (waiting_.empty()) return;
    const int descriptor = waiting_.front();
    waiting_.pop_front();
    hold.unlock();
    changed_.notify_all();
    // Closed outside the lock so several closes can wait on the device at once.
    close(descriptor);
  }
}
