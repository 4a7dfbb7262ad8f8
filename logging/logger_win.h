// The process-wide logger: the log call, the level filter, the debugger and
// file targets, configuration and the static objects.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "cmnos/trust/written_place_win.h"
#include "logging/log_level_win.h"
#include "logging/log_record_win.h"
#include "logging/log_settings_win.h"

class Logger {
 public:
  // Lock free, settings empty, record list empty, no file.
  Logger();
  // Closes the file handle if it is valid.
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Wide printf-style format, Windows runtime conventions. Never throws.
  void log(LogLevel level, const LogSource& source, const wchar_t* format, ...) noexcept;

  // Does a call of this level from this source pass the filter.
  bool isLevelEnabled(LogLevel level, const LogSource& source) noexcept;
  // Does this source's output also go to the debugger.
  bool isDebuggerEnabled(const LogSource& source) noexcept;

  // Sets the defaults ("file" when given, "debugger" false, "level" info),
  // reads the settings file if given, and opens the "default" section's file.
  // A second call on a logger whose file is already open keeps that file.
  void configure(const wchar_t* filePath = nullptr, const wchar_t* settingsPath = nullptr) noexcept;
  // Opens (or creates, with byte-order mark) the log file for appending and
  // writes every record so far to it: 0, 160 for an absent path, or the error of
  // the open (then also recorded at level 5 from loggerSource). A file opened
  // earlier is closed first. The program runs elevated and its log may lie
  // where users can add files: a file, or a folder holding it, that is not a
  // trusted place (a link, a second name, a folder or file others may
  // change) is never written; the logger then keeps no file, says why in one
  // level-4 line that also goes to the debugger, and returns 5.
  uint32_t openFile(const wchar_t* path) noexcept;
  // Reads an INI-style settings file into the settings (see log_settings_win.h).
  uint32_t readSettingsFile(const wchar_t* path) noexcept;

  // Copies for inspection, taken under the lock (empty if that fails).
  std::vector<LogRecord> records() noexcept;
  LogSettings settings() noexcept;
  // The log file handle; INVALID_HANDLE_VALUE while none is open.
  HANDLE fileHandle() const noexcept { return file_.load(); }

 private:
  std::wstring setting(const LogSource& source, const wchar_t* key);
  void logWithArguments(LogLevel level, const LogSource& source, bool toDebugger, const wchar_t* format,
                        va_list args) noexcept;
  // The line saying why the file target is dropped, to the debugger whatever the settings say.
  void reportUntrustedFile(const wchar_t* file, const std::wstring& place, PlaceFault fault) noexcept;

  // Writes the line of record `index` to the file, if one is open and the
  // replay of openFile did not already write it, under writeLock_: false only
  // when a write was made and failed.
  bool writeToFile(const std::wstring& line, size_t index) noexcept;

  boost::recursive_mutex lock_;
  LogSettings settings_;
  std::vector<LogRecord> records_;
  // Replaced by openFile under both locks; read by the output step of log()
  // under writeLock_ only, never under lock_.
  std::atomic<HANDLE> file_;
  // The folder of the open file, held so that it cannot be renamed or
  // replaced while the file is written. Replaced with the file.
  std::unique_ptr<HeldFolder> folder_;
  // How many records the last openFile replayed into the file. A record's own
  // writer runs after the lock is released and may come after that replay;
  // it then skips its line so the file holds it once. Guarded by writeLock_.
  size_t replayed_ = 0;
  // Serialises the WriteFile calls of the file target, and nothing else.
  // Appending writes should land whole at the end of the file, but under Wine
  // a FILE_APPEND_DATA write is "find the end, then write there", and
  // concurrent writes overwrite each other. Never held while
  // taking lock_ (openFile takes it inside lock_), so it cannot deadlock.
  // The file handle is read and replaced only while it is held, so a handle
  // is never used after openFile closed it.
  boost::mutex writeLock_;
};

extern Logger theLogger;
extern const LogSource loggerSource;
extern const LogSource registrarSource;

// Reads the log path from the registry and configures theLogger. Called once.
void initLogging();
