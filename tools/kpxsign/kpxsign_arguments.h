// kpxsign's command line: the command, its "--name value" options and its
// files. Every command names the options it takes; anything else on the line
// is refused before any file is touched, so a mistyped option can never turn
// into signing the input in place.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct KpxsignArguments {
  std::wstring command;
  // By name, without the leading "--"; a flag (an option without a value)
  // maps to an empty value.
  std::map<std::wstring, std::wstring> options;
  std::vector<std::wstring> positionals;
};

enum class ArgumentsOutcome {
  kRun,      // *out holds a command to run
  kHelp,     // --help anywhere: print the usage
  kVersion,  // --version anywhere: print the version
  kUsage,    // *error names what is wrong: an empty line, an unknown command,
             // an option the command does not take, a missing value, an
             // option given twice
};

// Pure: parses the arguments after the program name. Whether the files and
// values make sense is left to the command.
ArgumentsOutcome ParseKpxsignArguments(const std::vector<std::wstring>& arguments, bool developmentKeys,
                                       KpxsignArguments* out, std::string* error);

// A wide text for a message: ASCII as it is, every other unit as '?'.
std::string Narrow(const std::wstring& text);
