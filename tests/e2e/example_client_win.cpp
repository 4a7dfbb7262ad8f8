// A COM client of the example server, in a process of its own: reports what
// the registry says about the example class and, with "create", creates it
// through its ProgID and CoCreateInstance and calls it. Prints UTF-8 lines
// (paths may hold any character):
//   inproc: <InprocServer32 path>     or "inproc: (none)"
//   threading: <ThreadingModel>
//   progid: <the ProgID's CLSID>
//   sum: <2 + 40 as the server computed it>   (create)
//   loaded: <the path the server was loaded from> (create)
// Exit status: 0, or the HRESULT of the step that failed.
//   example_client.exe [create]
#include <windows.h>

#include <objbase.h>

#include <string>

#include "examples/com_server/example_adder_win.h"
#include "examples/com_server/inproc_registration_win.h"

namespace {

void PrintLine(const std::wstring& name, const std::wstring& value) {
  const std::wstring line = name + L": " + value + L"\n";
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring RegistryText(const std::wstring& subKey, const wchar_t* name) {
  wchar_t text[32768] = {};
  DWORD bytes = sizeof(text);
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
    return L"(none)";
  return text;
}

void PrintRegistration() {
  wchar_t clsid[39] = {};
  StringFromGUID2(kExampleAdderClsid, clsid, 39);
  const std::wstring inproc = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  PrintLine(L"inproc", RegistryText(inproc, nullptr));
  PrintLine(L"threading", RegistryText(inproc, L"ThreadingModel"));
  PrintLine(L"progid", RegistryText(std::wstring(kExampleAdderProgId) + L"\\CLSID", nullptr));
}

HRESULT CreateAndCall() {
  CLSID clsid = {};
  HRESULT result = CLSIDFromProgID(kExampleAdderProgId, &clsid);
  if (FAILED(result)) return result;
  IExampleAdder* adder = nullptr;
  result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kExampleAdderIid, reinterpret_cast<void**>(&adder));
  if (FAILED(result)) return result;
  LONG sum = 0;
  result = adder->Add(2, 40, &sum);
  if (SUCCEEDED(result)) PrintLine(L"sum", std::to_wstring(sum));
  std::wstring loaded;
  if (GetModulePath(GetModuleHandleW(L"ExampleServer.dll"), &loaded)) PrintLine(L"loaded", loaded);
  adder->Release();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(apartment)) return apartment;
  PrintRegistration();
  const HRESULT result = argc > 1 && std::wstring(argv[1]) == L"create" ? CreateAndCall() : S_OK;
  CoUninitialize();
  return result;
}
