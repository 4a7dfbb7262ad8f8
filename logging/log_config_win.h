// Start-up configuration of the logger from the registry.
#pragma once

#include <windows.h>

#include <string>

class Logger;

// HKLM "Software\TARVO Software\Tarvo", value "SetupLog".
extern const wchar_t kSetupLogKey[];
extern const wchar_t kSetupLogValue[];

// The REG_SZ value `valueName` of `root`\`subKey`, read in the 32-bit view
// (KEY_QUERY_VALUE | KEY_WOW64_32KEY), up to its first NUL or the end of its
// data; empty when the key or value is missing, unreadable or not REG_SZ.
std::wstring readSetupLogPath(HKEY root, const wchar_t* subKey, const wchar_t* valueName);

// initLogging for any logger and key: reads the path and configures `logger`
// with it (none when empty) and no settings file. Never throws.
void configureLoggingFromRegistry(Logger& logger, HKEY root, const wchar_t* subKey) noexcept;
