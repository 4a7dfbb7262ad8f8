// The permissions of what the program creates in the product's data folder:
// its folders stay administrators' (the common application-data folder's own
// inheritable entries would let every user add files there), and a
// minidump, which holds the process's token, handles and environment, is
// readable by SYSTEM and Administrators only. Protected: nothing inherited.
#pragma once

#include <windows.h>

// SYSTEM and Administrators full, Users read and list, for the folder and
// everything later made in it.
constexpr wchar_t kProtectedFolderSddl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
// SYSTEM and Administrators only.
constexpr wchar_t kPrivateFileSddl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Security attributes made from an SDDL text, freed with it. Get() is null
// when the text could not be converted: the caller then creates nothing.
class SddlSecurity {
 public:
  explicit SddlSecurity(const wchar_t* sddl);
  ~SddlSecurity();
  SddlSecurity(const SddlSecurity&) = delete;
  SddlSecurity& operator=(const SddlSecurity&) = delete;

  SECURITY_ATTRIBUTES* Get() { return attributes_.lpSecurityDescriptor ? &attributes_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES attributes_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};
