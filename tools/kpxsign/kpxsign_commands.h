// kpxsign: signs files with the blocks Enlist32.exe verifies, checks and
// explains a file the way Enlist32.exe would, and makes keys and key tables.
// The commands are the same on every platform; kpxsign_main_win.cpp and
// kpxsign_main_posix.cpp only hand over the arguments.
#pragma once

#include <string>
#include <vector>

// Runs one command line (the arguments after the program name) and returns
// the exit status; messages go to standard output and standard error. No
// exception leaves it.
int RunKpxsign(const std::vector<std::wstring>& arguments);
