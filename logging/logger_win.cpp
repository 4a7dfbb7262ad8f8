#include "logging/logger_win.h"

#include <winioctl.h>

#include <new>

#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using WriteLock = boost::unique_lock<boost::mutex>;

// One WriteFile of the whole text, UTF-16 units unchanged.
bool writeLine(HANDLE file, const std::wstring& line) {
  DWORD written = 0;
  return WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr) != FALSE;
}

// Asks the file system to compress a newly created file; failures are ignored.
void requestCompression(const wchar_t* path) {
  HANDLE file = CreateFileW(path, FILE_READ_DATA | FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr);
  CloseHandle(file);
}

}  // namespace

Logger::Logger() : file_(INVALID_HANDLE_VALUE) {}

Logger::~Logger() {
  HANDLE file = file_.exchange(INVALID_HANDLE_VALUE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

std::wstring Logger::setting(const LogSource& source, const wchar_t* key) {
  Lock guard(lock_);
  return lookupSetting(settings_, source.text, key);
}

bool Logger::isLevelEnabled(LogLevel level, const LogSource& source) noexcept {
  try {
    return levelFromName(setting(source, L"level")) <= level;
  } catch (...) {
    return false;
  }
}

bool Logger::isDebuggerEnabled(const LogSource& source) noexcept {
  try {
    return equalsIgnoringCase(setting(source, L"debugger"), L"true");
  } catch (...) {
    return false;
  }
}

void Logger::log(LogLevel level, const LogSource& source, const wchar_t* format, ...) noexcept {
  // 1. The filter: a call that fails it leaves no trace.
  if (!isLevelEnabled(level, source)) return;

  va_list args;
  va_start(args, format);
  std::wstring line;
  size_t index = 0;
  try {
    // 2.-5. Record, append and turn into a line under the lock.
    Lock guard(lock_);
    records_.emplace_back(level, source, format, args);
    index = records_.size() - 1;
    line = records_.back().formatLine();
    line += L"\r\n";
  } catch (...) {
    // Lock failure (boost::lock_error, boost::thread_resource_error) or memory
    // exhaustion: this one line is lost.
    va_end(args);
    return;
  }
  va_end(args);

  // 6. The debugger, if the source's settings ask for it.
  bool sentToDebugger = false;
  if (isDebuggerEnabled(source)) {
    OutputDebugStringW(line.c_str());
    sentToDebugger = true;
  }

  // 7. The file; a failed write falls back to the debugger unless already sent.
  if (!writeToFile(line, index) && !sentToDebugger) OutputDebugStringW(line.c_str());
}

bool Logger::writeToFile(const std::wstring& line, size_t index) noexcept {
  try {
    WriteLock guard(writeLock_);
    HANDLE file = file_.load();
    return file == INVALID_HANDLE_VALUE || index < replayed_ || writeLine(file, line);
  } catch (...) {
    // The write lock could not be taken: the line is lost, quietly.
    return true;
  }
}

void Logger::configure(const wchar_t* filePath, const wchar_t* settingsPath) noexcept {
  try {
    Lock guard(lock_);
    if (filePath) settings_[L"default"][L"file"] = filePath;
    settings_[L"default"][L"debugger"] = L"false";
    settings_[L"default"][L"level"] = L"info";
    if (settingsPath) readSettingsFile(settingsPath);
    auto section = settings_.find(L"default");
    if (section == settings_.end()) return;
    auto file = section->second.find(L"file");
    if (file == section->second.end()) return;
    // The file is decided once: a logger that has one keeps it.
    if (file_.load() != INVALID_HANDLE_VALUE) return;
    const std::wstring path = file->second;
    openFile(path.c_str());
  } catch (...) {
    // Quietly ends; whatever was set so far stays.
  }
}

uint32_t Logger::openFile(const wchar_t* path) noexcept {
  if (!path) return ERROR_BAD_ARGUMENTS;
  try {
    Lock guard(lock_);
    // Other threads' lines wait until the mark and the replay are written.
    WriteLock writeGuard(writeLock_);
    HANDLE previous = file_.exchange(INVALID_HANDLE_VALUE);
    if (previous != INVALID_HANDLE_VALUE) CloseHandle(previous);

    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD openError = GetLastError();
    file_.store(file);
    if (file == INVALID_HANDLE_VALUE) {
      writeGuard.unlock();
      // The lock is recursive: this call takes it again on this thread.
      log(LOG_ERROR, loggerSource, L"Failed to open the log file \"%s\" with error 0x%08lx!", path,
          static_cast<unsigned long>(openError));
      return openError;
    }
    if (openError == ERROR_SUCCESS) {
      // Created now (an existing file reports ERROR_ALREADY_EXISTS).
      requestCompression(path);
      static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
      DWORD written = 0;
      WriteFile(file, kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
    }
    // Every record accepted so far, oldest first; write errors are ignored.
    for (const LogRecord& record : records_) writeLine(file, record.formatLine() + L"\r\n");
    replayed_ = records_.size();
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

uint32_t Logger::readSettingsFile(const wchar_t* path) noexcept {
  if (!path) return ERROR_BAD_ARGUMENTS;
  try {
    Lock guard(lock_);
    return readSettingsFileInto(settings_, path);
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

std::vector<LogRecord> Logger::records() noexcept {
  try {
    Lock guard(lock_);
    return records_;
  } catch (...) {
    return std::vector<LogRecord>();
  }
}

LogSettings Logger::settings() noexcept {
  try {
    Lock guard(lock_);
    return settings_;
  } catch (...) {
    return LogSettings();
  }
}
