/*
 * Writes and removes the HKEY_CLASSES_ROOT keys of an in-process COM class: the CLSID key with its
 * description, InprocServer32 with the server path and threading model, and, when a ProgID is
 * given, keys linking ProgID and CLSID both ways. Registration stops at the first failing write
 * and then unregisters the whole class; unregistering removes the ProgID tree only while it still
 * names this CLSID.
 */
#include "examples/com_server/inproc_registration_win.h"

#include <objbase.h>

#include <vector>

#include "cmnos/scoped_handle_win.h"

namespace {

std::wstring ClsidText(const CLSID& clsid) {
  // A braced GUID is 38 characters plus the terminator.
  wchar_t text[39] = {};
  StringFromGUID2(clsid, text, static_cast<int>(sizeof(text) / sizeof(text[0])));
  return text;
}

// Creates HKCR\subKey as needed and sets one REG_SZ value (null name: the default).
LONG WriteString(const std::wstring& subKey, const wchar_t* name, const std::wstring& value) {
  HKEY created = nullptr;
  const LONG status =
      RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const ScopedRegistryKey key(created);
  // The byte count includes the terminating null.
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The default value of HKCR\subKey, empty when there is none.
std::wstring ReadDefault(const std::wstring& subKey) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::wstring();
  // One unit more than the reported bytes, zero-filled, so the text ends in a null even if the
  // stored value lacks one.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
      ERROR_SUCCESS)
    return std::wstring();
  return text.data();
}

LONG DeleteTree(const std::wstring& subKey) {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, subKey.c_str());
  // A key that is already gone counts as removed, so unregistering twice succeeds.
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

HRESULT RegisterInprocClass(const InprocClass& inprocClass, const std::wstring& serverPath) {
  const std::wstring clsid = ClsidText(inprocClass.clsid);
  const std::wstring clsidKey = L"CLSID\\" + clsid;
  LONG status = WriteString(clsidKey, nullptr, inprocClass.description);
  if (status == ERROR_SUCCESS) status = WriteString(clsidKey + L"\\InprocServer32", nullptr, serverPath);
  if (status == ERROR_SUCCESS)
    status = WriteString(clsidKey + L"\\InprocServer32", L"ThreadingModel", inprocClass.threadingModel);
  if (inprocClass.progId) {
    const std::wstring progId = inprocClass.progId;
    if (status == ERROR_SUCCESS) status = WriteString(clsidKey + L"\\ProgID", nullptr, progId);
    if (status == ERROR_SUCCESS) status = WriteString(progId, nullptr, inprocClass.description);
    if (status == ERROR_SUCCESS) status = WriteString(progId + L"\\CLSID", nullptr, clsid);
  }
  if (status == ERROR_SUCCESS) return S_OK;
  // Half a registration would name a class that cannot be created.
  UnregisterInprocClass(inprocClass);
  return HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterInprocClass(const InprocClass& inprocClass) {
  const std::wstring clsid = ClsidText(inprocClass.clsid);
  LONG status = ERROR_SUCCESS;
  if (inprocClass.progId) {
    const std::wstring progId = inprocClass.progId;
    // Compared without case; a ProgID that now names another class is left alone.
    if (_wcsicmp(ReadDefault(progId + L"\\CLSID").c_str(), clsid.c_str()) == 0) status = DeleteTree(progId);
  }
  const LONG clsidStatus = DeleteTree(L"CLSID\\" + clsid);
  // A failure removing the ProgID is reported ahead of the CLSID key's own status.
  if (status == ERROR_SUCCESS) status = clsidStatus;
  return HRESULT_FROM_WIN32(status);
}

bool GetModulePath(HMODULE module, std::wstring* path) {
  // A path is at most 32767 units; a result that fills the buffer was cut short.
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    // When the buffer is too small the call returns size with a cut path, so only a length below
    // size is whole.
    const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return false;
    if (length < size) {
      path->assign(buffer.data(), length);
      return true;
    }
    // Sizes run 260, 520 and so on up to 33280; once that largest buffer is still filled, the
    // search stops.
    if (size >= 32768) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return false;
    }
  }
}
