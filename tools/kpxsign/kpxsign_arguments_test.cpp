/*
 * Checks ParseKpxsignArguments over whole command lines: the outcome each line gets and the exact
 * error text, and that options and files land where they belong. The first test is a table run
 * case by case under SCOPED_TRACE; the others inspect the parsed option map and file list
 * directly.
 */
#include "tools/kpxsign/kpxsign_arguments.h"

#include <gtest/gtest.h>

namespace {

using A = ArgumentsOutcome;

// One row per kind of refusal the parser gives, plus lines that must run, with flags and options
// mixed among the files.
TEST(KpxsignArguments, EachLineIsRunOrRefusedWithItsReason) {
  static const struct {
    const char* name;
    std::vector<std::wstring> line;
    // Stands for a build with or without development keys; the false rows show --dev-slot refused
    // with the hint, while token keys and pubkey run without them.
    bool developmentKeys;
    A outcome;
    // Empty for every outcome but kUsage, since the parser writes the error only when it refuses.
    const char* error;  // the message, when refused
  } kCases[] = {
      {"sign with its options", {L"sign", L"--form", L"text-v2", L"--dev-slot", L"5", L"--out", L"b", L"a"}, true,
       A::kRun, ""},
      {"a misspelt option", {L"sign", L"--form", L"text-v2", L"--dev-slot", L"5", L"--ouput", L"b.txt", L"a.txt"},
       true, A::kUsage, "--ouput: not an option of sign"},
      {"an option of another command", {L"verify", L"--out", L"x", L"a"}, true, A::kUsage,
       "--out: not an option of verify"},
      {"a development key in a release build", {L"sign", L"--form", L"binary-v2", L"--dev-slot", L"5", L"a"}, false,
       A::kUsage, "--dev-slot: not an option of sign (this build has no development keys)"},
      {"a value missing at the end", {L"sign", L"--form", L"binary-v2", L"a", L"--out"}, true, A::kUsage,
       "--out needs a value"},
      {"an option given twice", {L"keygen", L"--size", L"1024", L"--size", L"2048", L"--out", L"k"}, true,
       A::kUsage, "--size is given twice"},
      {"a token key with its module and PIN file",
       {L"sign", L"--form", L"text-v2", L"--key", L"pkcs11:object=k", L"--pkcs11-module", L"m.so", L"--pin-file",
        L"pin", L"a"},
       false, A::kRun, ""},
      {"a PIN on the command line", {L"sign", L"--form", L"text-v2", L"--key", L"pkcs11:object=k", L"--pin", L"1234",
       L"a"}, false, A::kUsage, "--pin: not an option of sign"},
      {"pubkey with a token module", {L"pubkey", L"pkcs11:object=k", L"--out", L"k.pem", L"--pkcs11-module", L"m.so"},
       false, A::kRun, ""},
      {"a flag of sign", {L"sign", L"--allow-md5", L"--form", L"binary-v1", L"--dev-slot", L"1", L"a"}, true,
       A::kRun, ""},
      {"a flag of another command", {L"verify", L"--allow-md5", L"a"}, true, A::kUsage,
       "--allow-md5: not an option of verify"},
      {"many files with --jobs, --json and --quiet, flags anywhere",
       {L"sign", L"--json", L"--form", L"binary-v2", L"a", L"--quiet", L"--dev-slot", L"5", L"b", L"--jobs", L"4"},
       true, A::kRun, ""},
      {"verify with its flags at the end", {L"verify", L"a", L"b", L"--json"}, true, A::kRun, ""},
      {"a flag given twice", {L"verify", L"--json", L"a", L"--json"}, true, A::kUsage, "--json is given twice"},
      {"--jobs without its value", {L"verify", L"a", L"--jobs"}, true, A::kUsage, "--jobs needs a value"},
      {"a flag another command does not take", {L"zero-checksum", L"--json", L"a"}, true, A::kUsage,
       "--json: not an option of zero-checksum"},
      {"no command", {}, true, A::kUsage, "no command"},
      {"an unknown command", {L"frobnicate", L"a"}, true, A::kUsage, "unknown command frobnicate"},
      {"a single dash is a file", {L"verify", L"-"}, true, A::kRun, ""},
      {"help anywhere", {L"sign", L"--ouput", L"--help"}, true, A::kHelp, ""},
      {"version", {L"--version"}, false, A::kVersion, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh result and error for each case, so one case's leftovers cannot make another pass.
    KpxsignArguments parsed;
    std::string error;
    EXPECT_EQ(c.outcome, ParseKpxsignArguments(c.line, c.developmentKeys, &parsed, &error));
    // Compares the text of c.error with the string, not pointers.
    EXPECT_EQ(c.error, error);
  }
}

TEST(KpxsignArguments, OptionsAndFilesKeepTheirPlaces) {
  KpxsignArguments parsed;
  std::string error;
  // An option between two files takes only its own value; both files stay positionals, in order.
  ASSERT_EQ(A::kRun, ParseKpxsignArguments({L"keytable", L"k1", L"--out", L"t.inc", L"k2"}, false, &parsed, &error));
  EXPECT_EQ(L"keytable", parsed.command);
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"out", L"t.inc"}}), parsed.options);
  EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k2"}), parsed.positionals);
  // A flag takes no value: the word after it is a file.
  ASSERT_EQ(A::kRun, ParseKpxsignArguments({L"sign", L"--allow-md5", L"a.dll"}, false, &parsed, &error));
  // The same parsed object is reused, so this checks that the parser clears the keytable result
  // rather than adding to it.
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"allow-md5", L""}}), parsed.options);
  EXPECT_EQ((std::vector<std::wstring>{L"a.dll"}), parsed.positionals);
}

TEST(KpxsignArguments, AFlagTakesNoValueAndLeavesTheNextArgumentAFile) {
  KpxsignArguments parsed;
  std::string error;
  // --quiet is a flag, so "a" after it is a file, while --jobs takes "2" and "b" is the next file.
  ASSERT_EQ(A::kRun, ParseKpxsignArguments({L"verify", L"--quiet", L"a", L"--jobs", L"2", L"b"}, false, &parsed,
                                           &error));
  // std::map orders by key, so the order the options were given does not matter here.
  EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"quiet", L""}, {L"jobs", L"2"}}), parsed.options);
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), parsed.positionals);
}

}  // namespace
