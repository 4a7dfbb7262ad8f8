// Starts a program and waits for it, reading the full 32-bit exit status
// (Wine's own exit status keeps only the low byte).
#pragma once

#include <cstdint>
#include <string>

struct ChildResult {
  bool started = false;   // CreateProcessW succeeded
  bool finished = false;  // ended within the time limit (else it was killed)
  uint32_t exitCode = 0;
};

// commandLine is passed to CreateProcessW as is (quote the program yourself).
// workingFolder may be empty (inherit).
ChildResult RunChild(const std::wstring& commandLine, const std::wstring& workingFolder = L"",
                     uint32_t timeoutMs = 60000);

// Quotes a path for a command line.
std::wstring Quoted(const std::wstring& path);
