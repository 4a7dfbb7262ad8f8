#include "registrar/command_line_win.h"

const std::wstring kCommandLineDelimiters = L" \t\r\n";

namespace {

bool IsDelimiter(wchar_t c) { return kCommandLineDelimiters.find(c) != std::wstring::npos; }

std::wstring DoubleQuotes(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'"') out += L'"';
  }
  return out;
}

bool NeedsQuotes(const std::wstring& text) { return text.find_first_of(L" \"") != std::wstring::npos; }

}  // namespace

std::vector<std::wstring> tokenizeCommandLine(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  bool inQuotes = false;
  // Stop at the first NUL, as the C string the process received would.
  const size_t length = text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0');
  size_t i = 0;
  while (i < length) {
    const wchar_t c = text[i];
    if (!inQuotes && IsDelimiter(c)) {
      while (i < length && IsDelimiter(text[i])) ++i;
      tokens.emplace_back();
      continue;
    }
    if (c == L'"') {
      if (i + 1 < length && text[i + 1] == L'"') {
        if (tokens.empty()) tokens.emplace_back();
        tokens.back() += L'"';
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
      continue;
    }
    if (tokens.empty()) tokens.emplace_back();
    tokens.back() += c;
    ++i;
  }
  return tokens;
}

void CommandLine::parse(const std::wstring& text, bool firstIsProgram) {
  programName.clear();
  switches.clear();
  positionals.clear();
  bool first = true;
  for (std::wstring& token : tokenizeCommandLine(text)) {
    if (first && firstIsProgram) {
      programName = std::move(token);
    } else if (!token.empty() && token[0] == L'/') {
      const size_t colon = token.find(L':');
      if (colon == std::wstring::npos)
        switches[token.substr(1)] = std::wstring();
      else
        switches[token.substr(1, colon - 1)] = token.substr(colon + 1);
    } else {
      positionals.push_back(std::move(token));
    }
    first = false;
  }
}

std::wstring CommandLine::toString() const {
  std::wstring out;
  if (!programName.empty()) out += L"\"" + DoubleQuotes(programName) + L"\"";
  for (const auto& [name, value] : switches) {
    const bool quoted = NeedsQuotes(name) || NeedsQuotes(value);
    out += quoted ? L" \"/" : L" /";
    out += DoubleQuotes(name);
    if (!value.empty()) out += L":" + DoubleQuotes(value);
    if (quoted) out += L"\"";
  }
  for (const std::wstring& positional : positionals) out += L" \"" + DoubleQuotes(positional) + L"\"";
  return out;
}
