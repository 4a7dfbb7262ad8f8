/*
 * Listens on the shared buffer and the two events that OutputDebugString writes through. A worker
 * thread waits for data-ready, keeps only strings whose leading process id is this process's, and
 * signals buffer-ready for the next sender. Kept strings sit in strings_ under mutex_. strings
 * copies them, and drain takes them after sending a marker and waiting for it to come back.
 */
#include "tests/support/debug_string_listener_win.h"

#include <cstring>

namespace {
constexpr DWORD kBufferSize = 4096;
}

DebugStringListener::DebugStringListener() {
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER");
  bufferReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  dataReady_ = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (mapping_) view_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, kBufferSize));
  if (!view_ || !bufferReady_ || !dataReady_ || !stop_) return;
  thread_ = CreateThread(nullptr, 0, &DebugStringListener::run, this, 0, nullptr);
  // Buffer-ready is signalled only once the thread exists, so no sender writes before something is
  // there to read.
  if (thread_) SetEvent(bufferReady_);
}

DebugStringListener::~DebugStringListener() {
  if (thread_) {
    // The thread is stopped and joined before the view is unmapped, since the thread reads view_.
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (view_) UnmapViewOfFile(view_);
  for (HANDLE h : {mapping_, bufferReady_, dataReady_, stop_})
    if (h) CloseHandle(h);
}

std::vector<std::string> DebugStringListener::strings() {
  std::lock_guard<std::mutex> guard(mutex_);
  return strings_;
}

std::vector<std::string> DebugStringListener::drain() {
  static const char kMarker[] = "<<debug-string-listener marker>>";
  OutputDebugStringA(kMarker);
  // Up to 1000 polls of 10 ms each, about 10 s, for the marker to become the last string received.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!strings_.empty() && strings_.back() == kMarker) {
        strings_.pop_back();
        std::vector<std::string> received;
        received.swap(strings_);
        return received;
      }
    }
    Sleep(10);
  }
  return std::vector<std::string>();
}

DWORD WINAPI DebugStringListener::run(void* param) {
  auto* self = static_cast<DebugStringListener*>(param);
  HANDLE waits[] = {self->stop_, self->dataReady_};
  for (;;) {
    // Any result other than data-ready ends the thread, including the stop event at index 0.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    DWORD processId = 0;
    std::memcpy(&processId, self->view_, sizeof(processId));
    const char* text = self->view_ + sizeof(DWORD);
    std::string received(text, strnlen(text, kBufferSize - sizeof(DWORD)));
    if (processId == GetCurrentProcessId()) {
      std::lock_guard<std::mutex> guard(self->mutex_);
      self->strings_.push_back(received);
    }
    SetEvent(self->bufferReady_);
  }
}
