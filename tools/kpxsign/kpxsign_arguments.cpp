/*
 * Parses kpxsign's command line against a fixed table of commands and the options each takes.
 * --help and --version win wherever they appear; otherwise the first word picks the command. Every
 * later word is a file unless it starts with "--", in which case it must be one of that command's
 * options, take its value from the next word unless it is a flag, and appear only once.
 */
#include "tools/kpxsign/kpxsign_arguments.h"

namespace {

// Names in options take their value from the following word; names in flags take none.
struct CommandOptions {
  const wchar_t* command;
  std::vector<const wchar_t*> options;
  // Options that name a development key; not offered by a build without them.
  std::vector<const wchar_t*> developmentOptions;
  // Options that stand alone, without a value.
  std::vector<const wchar_t*> flags;
};

const CommandOptions kCommands[] = {
    {L"sign", {L"form", L"key", L"v1-key", L"pkcs11-module", L"pin-file", L"cert-table-size", L"out", L"jobs"},
     {L"dev-slot", L"v1-dev-slot"}, {L"allow-md5", L"json", L"quiet"}},
    {L"verify", {L"jobs"}, {}, {L"json", L"quiet"}},
    {L"cert-table-size", {}, {}, {}},
    {L"zero-checksum", {}, {}, {}},
    {L"keygen", {L"size", L"out", L"pkcs11-module", L"pin-file"}, {}, {}},
    {L"pubkey", {L"out", L"pkcs11-module", L"pin-file"}, {}, {}},
    {L"keytable", {L"out", L"pkcs11-module", L"pin-file"}, {}, {}},
};

bool Takes(const std::vector<const wchar_t*>& names, const std::wstring& name) {
  for (const wchar_t* known : names)
    if (name == known) return true;
  return false;
}

}  // namespace

std::string Narrow(const std::wstring& text) {
  std::string out;
  // Each wide unit above 0x7F becomes one '?', so L"café" gives "caf?".
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

ArgumentsOutcome ParseKpxsignArguments(const std::vector<std::wstring>& arguments, bool developmentKeys,
                                       KpxsignArguments* out, std::string* error) {
  for (const std::wstring& argument : arguments) {
    // Scanned before the command is checked, so "sign --ouput --help" asks for help rather than
    // failing on the misspelt option.
    if (argument == L"--help") return ArgumentsOutcome::kHelp;
    if (argument == L"--version") return ArgumentsOutcome::kVersion;
  }
  if (arguments.empty()) {
    *error = "no command";
    return ArgumentsOutcome::kUsage;
  }
  const CommandOptions* command = nullptr;
  for (const CommandOptions& known : kCommands)
    if (arguments[0] == known.command) command = &known;
  if (!command) {
    *error = "unknown command " + Narrow(arguments[0]);
    return ArgumentsOutcome::kUsage;
  }
  *out = KpxsignArguments();
  out->command = arguments[0];
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // Anything not starting with "--", a lone "-" included, is a file.
    if (argument.rfind(L"--", 0) != 0) {
      out->positionals.push_back(argument);
      continue;
    }
    const std::wstring name = argument.substr(2);
    const bool flag = Takes(command->flags, name);
    const bool known = flag || Takes(command->options, name) || (developmentKeys && Takes(command->developmentOptions, name));
    if (!known) {
      *error = Narrow(argument) + ": not an option of " + Narrow(out->command) +
               (Takes(command->developmentOptions, name) ? " (this build has no development keys)" : "");
      return ArgumentsOutcome::kUsage;
    }
    if (!flag && i + 1 >= arguments.size()) {
      *error = Narrow(argument) + " needs a value";
      return ArgumentsOutcome::kUsage;
    }
    // emplace fails when the name is already in the map, so a repeated option or flag is refused;
    // ++i consumes the value word, so it is never read as a file.
    if (!out->options.emplace(name, flag ? std::wstring() : arguments[++i]).second) {
      *error = Narrow(argument) + " is given twice";
      return ArgumentsOutcome::kUsage;
    }
  }
  return ArgumentsOutcome::kRun;
}
