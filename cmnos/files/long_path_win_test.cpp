/*
 * Table-driven gtest checks for ClassifyPath, MakeLongPath and NormalisePathInPlace; each case
 * runs under SCOPED_TRACE so a failure names its input path.
 */
#include "cmnos/files/long_path_win.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Slashes may be mixed ("\/server" is network), but "//?/x" and "//./x" fall to kOther because the
// prefixed test accepts only backslashes and the network test rejects '?' and '.' as third unit.
TEST(ClassifyPath, RecognisesTheFourClasses) {
  static constexpr struct {
    const wchar_t* path;
    PathClass expected;
  } kCases[] = {
      {L"C:\\x", PathClass::kDrive},      {L"z:/x", PathClass::kDrive},
      {L"C:x", PathClass::kOther},        {L"1:\\x", PathClass::kOther},
      {L"\\\\server\\s", PathClass::kNetwork}, {L"//server/s", PathClass::kNetwork},
      {L"\\/server", PathClass::kNetwork},    {L"//?/x", PathClass::kOther},
      {L"//./x", PathClass::kOther},      {L"\\\\?\\C:\\x", PathClass::kPrefixed},
      {L"\\\\.\\pipe\\x", PathClass::kPrefixed}, {L"\\x", PathClass::kOther},
      {L"dir\\x", PathClass::kOther},     {L"", PathClass::kOther},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "path: " << c.path);
    EXPECT_EQ(ClassifyPath(c.path), c.expected);
  }
}

// Expectations trace the prefix choice and then normalisation of the rest: "\\\server\share" loses
// one slash to the UNC rule and the remaining pair collapses; "\\server\.." folds the server into
// the leading backslash and ends as "\\?\UNC\"; "\rooted\.\x" keeps its own backslash after
// "\\?\".
TEST(MakeLongPath, PrefixesAndNormalises) {
  static constexpr struct {
    const wchar_t* path;
    const wchar_t* expected;
  } kCases[] = {
      // Drive paths.
      {L"C:\\dir\\file.txt", L"\\\\?\\C:\\dir\\file.txt"},
      {L"c:/dir//sub///file", L"\\\\?\\c:\\dir\\sub\\file"},
      {L"C:\\a\\\\.\\\\b", L"\\\\?\\C:\\a\\b"},
      {L"C:\\a\\.\\b", L"\\\\?\\C:\\a\\b"},
      {L"C:\\.\\a", L"\\\\?\\C:\\a"},
      {L"C:\\a\\.", L"\\\\?\\C:\\a"},
      {L"C:\\.", L"\\\\?\\C:\\"},
      {L"C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {L"C:\\a\\b\\..\\..\\c", L"\\\\?\\C:\\c"},
      {L"C:\\..\\b", L"\\\\?\\C:\\b"},
      {L"C:\\..\\..\\b", L"\\\\?\\C:\\b"},
      {L"C:\\a\\b\\..", L"\\\\?\\C:\\a"},
      {L"C:\\a\\..", L"\\\\?\\C:\\"},
      {L"C:\\..", L"\\\\?\\C:\\"},
      {L"C:\\a\\b\\", L"\\\\?\\C:\\a\\b\\"},
      {L"C:\\.hidden\\...\\..x\\x..\\.a.", L"\\\\?\\C:\\.hidden\\...\\..x\\x..\\.a."},
      {L"C:\\a\\...", L"\\\\?\\C:\\a\\..."},
      // Already prefixed: copied as they are.
      {L"\\\\?\\C:\\a\\..\\.\\b", L"\\\\?\\C:\\a\\..\\.\\b"},
      {L"\\\\.\\pipe\\x\\..\\y", L"\\\\.\\pipe\\x\\..\\y"},
      {L"\\\\?\\UNC\\s\\h//x", L"\\\\?\\UNC\\s\\h//x"},
      // Network paths: server and share are ordinary components.
      {L"\\\\server\\share\\dir", L"\\\\?\\UNC\\server\\share\\dir"},
      {L"//server/share/dir", L"\\\\?\\UNC\\server\\share\\dir"},
      {L"\\\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\server\\share\\.\\x\\..\\y", L"\\\\?\\UNC\\server\\share\\y"},
      {L"\\\\server\\share\\..\\other", L"\\\\?\\UNC\\server\\other"},
      {L"\\\\server\\..", L"\\\\?\\UNC\\"},
      // Other names get the prefix too; callers pass only absolute names.
      {L"relative\\..\\file", L"\\\\?\\file"},
      {L"a\\b\\..\\c", L"\\\\?\\a\\c"},
      {L"\\rooted\\.\\x", L"\\\\?\\\\rooted\\x"},
      {L"", L"\\\\?\\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "path: " << c.path);
    WideStringBuffer result = MakeLongPath(c.path);
    // ASSERT ends the whole test on a null result, since the following line would dereference it.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::wstring(result.get()), c.expected);
  }
}

// Calls the normaliser directly, where the leading component is never resolved: "..", ".\a" and
// the "..\b" left from "a\..\..\b" all pass unchanged. Only "a\.." and "dir/.." report false,
// being cut at their only backslash.
TEST(NormalisePathInPlace, ReportsATrailingDotDotWithNothingToRemove) {
  static constexpr struct {
    const wchar_t* path;
    const wchar_t* expected;
    bool result;
  } kCases[] = {
      {L"a\\..", L"a", false},
      {L"dir/..", L"dir", false},
      {L"..", L"..", true},
      {L"\\..", L"\\", true},
      {L"a\\b\\..", L"a", true},
      {L"a\\..\\..\\b", L"..\\b", true},
      {L"x:\\a\\..\\..", L"x:\\", true},
      {L"\\a\\..", L"\\", true},
      {L".\\a", L".\\a", true},
      {L"", L"", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "path: " << c.path);
    std::wstring text = c.path;
    // &text[0] lets the function write into the string's own buffer; for the empty case it points
    // at the terminator.
    EXPECT_EQ(NormalisePathInPlace(&text[0]), c.result);
    // Truncation writes a terminator without shrinking the std::wstring, so the result is rebuilt
    // from c_str() to stop at it.
    EXPECT_EQ(std::wstring(text.c_str()), c.expected);
  }
}

}  // namespace
