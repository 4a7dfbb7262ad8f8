// kpxsign's exit statuses, and the one way a command ends with a message.
#pragma once

#include <string>

enum ExitStatus : int {
  kOk = 0,
  kNotVerified = 1,
  kUsage = 2,
  kFileError = 3,
  kKeyError = 4,
  kRefused = 5,
  kNotPe = 6,
  kCertificateTable = 7,
};

// Prints "kpxsign: MESSAGE" to stderr; returns status.
int Fail(int status, const std::string& message);
