// Process-wide handler of unhandled exceptions: crash text log, minidump,
// notification of the self-protection driver.
#pragma once

#include <string>

// Returns true when the filter was installed.
bool initCrashGuard(std::wstring dumpFolder);

// Returns true when the filter had been installed.
bool uninstallCrashGuard();
