// The process command line split into program name, switches and positionals.
// Quoting: "" is a literal quote, a lone " toggles quoting; backslashes are
// ordinary characters (unlike the Windows argument-vector rules).
#pragma once

#include <map>
#include <string>
#include <vector>

// Space, tab, carriage return, line feed.
extern const std::wstring kCommandLineDelimiters;

// Splits text into tokens. Every run of delimiters outside quotes starts a new
// (initially empty) token, so a trailing run yields an empty last token.
std::vector<std::wstring> tokenizeCommandLine(const std::wstring& text);

class CommandLine {
 public:
  // Clears the object, then classifies every token: the first is the program
  // name when firstIsProgram; "/name[:value]" is a switch; the rest positionals.
  void parse(const std::wstring& text, bool firstIsProgram);

  // Display text for the start-up log line: program in quotes, switches in key
  // order, then every positional in quotes; embedded quotes are doubled.
  std::wstring toString() const;

  std::wstring programName;
  std::map<std::wstring, std::wstring> switches;
  std::vector<std::wstring> positionals;
};
