#include "logging/logger_win.h"

#include <winioctl.h>

#include <new>

#include <boost/thread/exceptions.hpp>
#include <boost/thread/locks.hpp>

namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using WriteLock = boost::unique_lock<boost::mutex>;

// The compression request needs read and write data access on the handle,
// so the log's one handle has them, and every write names the end of the
// file as its offset: it appends as an append-only handle would.
constexpr DWORD kLogFileAccess = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | SYNCHRONIZE;

// One WriteFile of the bytes at the end of the file.
bool appendBytes(HANDLE file, const void* bytes, DWORD size) {
  OVERLAPPED atEnd = {};
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  DWORD written = 0;
  return WriteFile(file, bytes, size, &written, &atEnd) != FALSE;
}

// One write of the whole text, UTF-16 units unchanged.
bool writeLine(HANDLE file, const std::wstring& line) {
  return appendBytes(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)));
}

// Asks the file system to compress a newly created file, through the handle
// that was judged; failures are ignored.
void requestCompression(HANDLE file) {
  USHORT format = COMPRESSION_FORMAT_DEFAULT;
  DWORD returned = 0;
  DeviceIoControl(file, FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0, &returned, nullptr);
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
  va_list args;
  va_start(args, format);
  logWithArguments(level, source, false, format, args);
  va_end(args);
}

void Logger::logWithArguments(LogLevel level, const LogSource& source, bool toDebugger, const wchar_t* format,
                              va_list args) noexcept {
  // 1. The filter: a call that fails it leaves no trace.
  if (!isLevelEnabled(level, source)) return;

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
    return;
  }

  // 6. The debugger, if the source's settings ask for it.
  bool sentToDebugger = false;
  if (toDebugger || isDebuggerEnabled(source)) {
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
    folder_.reset();

    // The folder first, held while the file is open: what is judged is what
    // is written through.
    const std::wstring fullPath = FullPathOf(path);
    const std::wstring folderPath = FolderHolding(fullPath);
    std::unique_ptr<HeldFolder> folder(new HeldFolder(folderPath));
    WrittenFile opened;
    if (folder->IsTrusted()) {
      opened = OpenWrittenFile(fullPath, kLogFileAccess, kShareAll, nullptr, CreateMode::kOpenOrCreate);
    } else {
      opened.fault = folder->Fault();
      // A missing folder means the file's path was not found.
      opened.openError = folder->OpenError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : folder->OpenError();
    }
    if (!opened.file.is_valid()) {
      writeGuard.unlock();
      if (opened.fault != PlaceFault::kUnknown || opened.openError == ERROR_SUCCESS) {
        reportUntrustedFile(path, folder->IsTrusted() ? fullPath : folderPath, opened.fault);
        return ERROR_ACCESS_DENIED;
      }
      // The lock is recursive: this call takes it again on this thread.
      log(LOG_ERROR, loggerSource, L"Failed to open the log file \"%s\" with error 0x%08lx!", path,
          static_cast<unsigned long>(opened.openError));
      return opened.openError;
    }
    HANDLE file = opened.file.release();
    file_.store(file);
    folder_ = std::move(folder);
    if (opened.created) {
      requestCompression(file);
      static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
      appendBytes(file, kByteOrderMark, sizeof(kByteOrderMark));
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

void Logger::reportUntrustedFile(const wchar_t* file, const std::wstring& place, PlaceFault fault) noexcept {
  auto report = [this](const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    logWithArguments(LOG_WARNING, loggerSource, true, format, args);
    va_end(args);
  };
  report(L"Not writing the log file \"%s\": \"%s\" %s.", file, place.c_str(), PlaceFaultText(fault));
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
