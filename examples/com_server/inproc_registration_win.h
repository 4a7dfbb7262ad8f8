// The registry entries of one in-process COM class, written and removed as a
// whole. A 32-bit server's entries land in the 32-bit view of HKCR\CLSID by
// the system's redirection; nothing here picks a view.
#pragma once

#include <windows.h>

#include <string>

struct InprocClass {
  CLSID clsid;
  const wchar_t* progId;          // null: the class has none
  const wchar_t* description;     // the default value of the CLSID and ProgID keys
  const wchar_t* threadingModel;  // "Apartment", "Both", "Free" or "Neutral"
};

// HKCR\CLSID\{clsid} with InprocServer32 (serverPath, ThreadingModel) and
// ProgID, and HKCR\<progId> with CLSID. On failure removes what it wrote and
// returns the failed call's status as an HRESULT.
HRESULT RegisterInprocClass(const InprocClass& inprocClass, const std::wstring& serverPath);

// Removes HKCR\CLSID\{clsid} with everything below it, and HKCR\<progId> when
// that names this class (another class's ProgID of the same name stays).
// S_OK also when nothing was registered.
HRESULT UnregisterInprocClass(const InprocClass& inprocClass);

// The full path of a loaded module, however long; false with the last error set.
bool GetModulePath(HMODULE module, std::wstring* path);
