/*
 * Builds the progress text and keeps its counts. Workers call Started, which swaps the file name
 * under the mutex, and Finished, which adds to the atomic totals. The run's thread calls Draw to
 * rewrite the line on standard error, and Clear to erase it before printing its own output.
 */
#include "tools/kpxsign/progress.h"

#include <cstdio>

std::string ProgressLine(size_t done, size_t total, uint64_t bytes, double seconds, const std::string& current) {
  constexpr size_t kNameWidth = 40;
  char rate[32];
  // With no elapsed time the rate prints as 0.0 instead of dividing by zero; 25000000 bytes over
  // 2.0 seconds gives 25 / 2 = 12.5 MB/s.
  snprintf(rate, sizeof rate, "%.1f MB/s", seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
  const std::string name = current.size() > kNameWidth ? "..." + current.substr(current.size() - kNameWidth) : current;
  return std::to_string(done) + "/" + std::to_string(total) + " files, " + rate + (name.empty() ? "" : ", " + name);
}

Progress::Progress(bool shown, size_t files) : shown_(shown), files_(files) {}

void Progress::Started(const std::string& path) {
  // Only the name is skipped when hidden; the counts in Finished are kept regardless.
  if (!shown_) return;
  const std::lock_guard<std::mutex> held(lock_);
  current_ = path;
}

void Progress::Finished(uint64_t bytes) {
  bytes_ += bytes;
  ++done_;
}

void Progress::Draw() {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string current;
  {
    const std::lock_guard<std::mutex> held(lock_);
    current = current_;
  }
  // Carriage return and erase-to-end-of-line: the line is redrawn in place.
  fprintf(stderr, "\r%s\x1b[K", ProgressLine(done_, files_, bytes_, seconds, current).c_str());
  fflush(stderr);
  drawn_ = true;
}

void Progress::Clear() {
  if (!drawn_) return;
  fputs("\r\x1b[K", stderr);
  fflush(stderr);
  drawn_ = false;
}
