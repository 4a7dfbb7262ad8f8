// Runs RegistrarMain inside the test program, with stand-ins and hooks, and
// reads back the setup-log lines each run appended. The logger of a process
// opens its file once, so the program's first run decides it: the file named
// by SetupLog when the test program starts (see InProcessLogEnvironment).
#pragma once

#include <string>
#include <vector>

#include "registrar/registrar_seams_win.h"
#include "tests/e2e/enlist32_fixture_win.h"

class InProcessRunTest : public Enlist32Test {
 protected:
  void SetUp() override;

  // RegistrarMain with `seams_` on the command line "Enlist32.exe <arguments>".
  uint32_t RunInProcess(const std::wstring& arguments);
  // Later reads start at the log's present end.
  void MarkLogStart();
  // The lines written since SetUp or MarkLogStart, times and ids masked:
  // "[hh:mm:ss] [warning] [enlist         ] [pid:tid] message".
  std::vector<std::wstring> NewLogLines() const;
  // The same lines without the start-up line.
  std::vector<std::wstring> NewLinesAfterStartup() const;

  static std::wstring Line(const wchar_t* level, const std::wstring& message);

  RegistrarSeams seams_ = DefaultRegistrarSeams();

 private:
  size_t logStart_ = 0;
};

// The setup log of this program's runs, named in the registry before the
// first test; the value is removed again at the end.
std::wstring InProcessLogPath();

// Sets the registry's SetupLog value (what child runs of Enlist32.exe read).
void SetSetupLog(const std::wstring& path);
