// The progress line a run over many files keeps up to date on standard error
// when that is a terminal: files done of all, bytes per second, and the file
// being worked on. Workers report from any thread; the run's own thread draws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// "3/10 files, 12.5 MB/s, NAME", the name cut to its last 40 characters.
std::string ProgressLine(size_t done, size_t total, uint64_t bytes, double seconds, const std::string& current);

class Progress {
 public:
  // Draws nothing unless `shown`.
  Progress(bool shown, size_t files);
  void Started(const std::string& path);  // any thread
  void Finished(uint64_t bytes);          // any thread
  void Draw();                            // the run's thread
  void Clear();                           // the run's thread: the line erased, once the run's output follows

 private:
  const bool shown_;
  const size_t files_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<size_t> done_{0};
  std::atomic<uint64_t> bytes_{0};
  std::mutex lock_;  // guards current_
  std::string current_;
  bool drawn_ = false;
};

// Whether standard error is a terminal (terminal_posix.cpp, terminal_win.cpp).
bool StandardErrorIsTerminal();
