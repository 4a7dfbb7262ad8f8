// Shared set-up of the end-to-end tests: runs Enlist32.exe from the build tree
// on copies of the test COM servers placed in a scratch folder and signed with
// a development key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class Enlist32Test : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies a test server from the build tree into the scratch folder, signs
  // the copy (BinaryV2, development key of slot 5) and returns its path.
  std::wstring PrepareLibrary(const std::wstring& serverName);
  // The same without the signature.
  std::wstring PrepareUnsignedLibrary(const std::wstring& serverName);
  // Writes bytes signed as PrepareLibrary signs them into the scratch folder.
  std::wstring WriteSignedFile(const std::wstring& name, const std::vector<uint8_t>& bytes);

  // Runs Enlist32.exe with arguments in the scratch folder; returns its 32-bit exit status.
  uint32_t RunEnlist(const std::wstring& arguments);

  static bool IsRegistered(const wchar_t* clsid);
  static void Unregister(const wchar_t* clsid);

  std::wstring scratch_;
};
