#include "registrar/command_line_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tokens = std::vector<std::wstring>;
using SwitchList = std::vector<std::pair<std::wstring, std::wstring>>;

TEST(TokenizeCommandLine, FollowsTheQuotingRules) {
  static const struct {
    const wchar_t* text;
    Tokens tokens;
  } kCases[] = {
      {L"", {}},
      {L"a", {L"a"}},
      {L"a b", {L"a", L"b"}},
      {L"a  \t\r\n b", {L"a", L"b"}},
      {L"   a", {L"a"}},                       // a leading run gives no extra token
      {L"a ", {L"a", L""}},                    // a trailing run gives an empty last token
      {L" ", {L""}},
      {L"\"C:\\Program Files\\x.exe\" /u", {L"C:\\Program Files\\x.exe", L"/u"}},
      {L"ab\"c d\"ef", {L"abc def"}},          // quoted part joins its neighbours
      {L"\"\"", {L"\""}},                      // "" is a literal quote, not an empty token
      {L"a\"\"b", {L"a\"b"}},
      {L"\"a\"\"b\"", {L"a\"b"}},              // literal quote inside quotes keeps quoting on
      {L"\"unterminated  x\ty", {L"unterminated  x\ty"}},
      {L"C:\\dir\\\" x\"", {L"C:\\dir\\ x"}},   // a backslash does not protect a quote
      {L"\"\"\"a b\"", {L"\"a b"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::wstring(c.text)));
    EXPECT_EQ(c.tokens, tokenizeCommandLine(c.text));
  }
}

TEST(CommandLineParse, ClassifiesProgramSwitchesAndPositionals) {
  static const struct {
    const wchar_t* text;
    const wchar_t* program;
    SwitchList switches;
    Tokens positionals;
  } kCases[] = {
      {L"", L"", {}, {}},
      {L"prog", L"prog", {}, {}},
      {L"/prog x", L"/prog", {}, {L"x"}},  // the first token is the program, whatever it looks like
      {L"prog a.dll /u", L"prog", {{L"u", L""}}, {L"a.dll"}},
      {L"prog /U a.dll", L"prog", {{L"U", L""}}, {L"a.dll"}},
      {L"prog /u /U", L"prog", {{L"U", L""}, {L"u", L""}}, {}},
      {L"prog /u:x /a:b:c /x:", L"prog", {{L"a", L"b:c"}, {L"u", L"x"}, {L"x", L""}}, {}},
      {L"prog /s:1 /s:2", L"prog", {{L"s", L"2"}}, {}},  // a later occurrence replaces the value
      {L"prog /s:1 /s", L"prog", {{L"s", L""}}, {}},
      {L"prog / x", L"prog", {{L"", L""}}, {L"x"}},      // a lone slash is the empty name
      {L"prog -u a.dll", L"prog", {}, {L"-u", L"a.dll"}},
      {L"prog a.dll b.dll ", L"prog", {}, {L"a.dll", L"b.dll", L""}},
      {L"prog /Unregister a", L"prog", {{L"Unregister", L""}}, {L"a"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::wstring(c.text)));
    CommandLine line;
    line.parse(c.text, true);
    EXPECT_EQ(c.program, line.programName);
    EXPECT_EQ(c.switches, SwitchList(line.switches.begin(), line.switches.end()));
    EXPECT_EQ(c.positionals, line.positionals);
  }
}

TEST(CommandLineParse, WithoutProgramTheFirstTokenIsClassifiedToo) {
  CommandLine line;
  line.parse(L"/u a.dll", false);
  EXPECT_EQ(L"", line.programName);
  EXPECT_EQ(1u, line.switches.count(L"u"));
  EXPECT_EQ(Tokens{L"a.dll"}, line.positionals);
}

TEST(CommandLineParse, ParsingAgainStartsFromNothing) {
  CommandLine line;
  line.parse(L"p /a x", true);
  line.parse(L"q", true);
  EXPECT_EQ(L"q", line.programName);
  EXPECT_TRUE(line.switches.empty());
  EXPECT_TRUE(line.positionals.empty());
}

TEST(CommandLineToString, RebuildsTheDisplayText) {
  static const struct {
    const wchar_t* text;
    const wchar_t* display;
  } kCases[] = {
      {L"", L""},
      {L"\"C:\\Program Files\\Enlist32.exe\"", L"\"C:\\Program Files\\Enlist32.exe\""},
      {L"p a.dll /u", L"\"p\" /u \"a.dll\""},
      {L"p /s /a", L"\"p\" /a /s"},                         // switches in key order
      {L"p x /a y", L"\"p\" /a \"x\" \"y\""},               // switches before positionals
      {L"p /x:", L"\"p\" /x"},                              // empty value: no colon
      {L"p /u:val", L"\"p\" /u:val"},
      {L"p \"/a b\"", L"\"p\" \"/a b\""},                   // quoted switch, closing quote after the name
      {L"p \"/k:a b\"", L"\"p\" \"/k:a b\""},
      {L"p /k:a\"\"b", L"\"p\" \"/k:a\"\"b\""},             // a quote forces quoting and is doubled
      {L"p \"/k:a\tb\"", L"\"p\" /k:a\tb"},                 // a tab does not force quoting
      {L"p a ", L"\"p\" \"a\" \"\""},                       // trailing space: empty positional
      {L"p a\"\"b", L"\"p\" \"a\"\"b\""},
      {L"\"p\"\"q\"", L"\"p\"\"q\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::wstring(c.text)));
    CommandLine line;
    line.parse(c.text, true);
    EXPECT_EQ(c.display, line.toString());
  }
}

// An empty positional shows as "", which reads back as a literal quote, so
// these texts have none.
TEST(CommandLineToString, DisplayTextParsesBackToTheSameParts) {
  static const wchar_t* const kTexts[] = {
      L"\"C:\\a b\\p.exe\" /u:\"x y\" \"lib name.dll\" extra",
      L"p /z /a:1 \"q\"\"uote\" /m:\"a\"\"b\"",
  };
  for (const wchar_t* text : kTexts) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    CommandLine first;
    first.parse(text, true);
    CommandLine second;
    second.parse(first.toString(), true);
    EXPECT_EQ(first.programName, second.programName);
    EXPECT_EQ(first.switches, second.switches);
    EXPECT_EQ(first.positionals, second.positionals);
  }
}

}  // namespace
