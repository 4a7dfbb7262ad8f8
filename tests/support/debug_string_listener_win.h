// Test helper: a real debug-string listener (the DBWIN_BUFFER protocol that
// OutputDebugString uses when no debugger is attached), collecting the strings
// that this process sends while it lives.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

class DebugStringListener {
 public:
  DebugStringListener();
  ~DebugStringListener();
  DebugStringListener(const DebugStringListener&) = delete;
  DebugStringListener& operator=(const DebugStringListener&) = delete;

  bool ok() const { return thread_ != nullptr; }
  // The strings received so far from this process (8-bit, as the protocol carries them).
  std::vector<std::string> strings();
  // Sends a marker through OutputDebugStringA and waits for it, so that every
  // string sent before has arrived; returns them (without the marker) and
  // forgets them. Empty result also when the marker does not arrive in 10 s.
  std::vector<std::string> drain();

 private:
  static DWORD WINAPI run(void* self);

  HANDLE mapping_ = nullptr;
  HANDLE bufferReady_ = nullptr;
  HANDLE dataReady_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
  const char* view_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> strings_;
};
