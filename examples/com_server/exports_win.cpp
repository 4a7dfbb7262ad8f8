// The entry points COM and the registering program call.
#include <windows.h>

#include <string>

#include "examples/com_server/class_factory_win.h"
#include "examples/com_server/example_adder_win.h"
#include "examples/com_server/inproc_registration_win.h"
#include "examples/com_server/server_lock_win.h"

namespace {

HMODULE g_self = nullptr;

constexpr InprocClass kAdderClass = {kExampleAdderClsid, kExampleAdderProgId, L"Enlist32 example adder", L"Apartment"};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Kept for DllRegisterServer, which registers the path of this module.
    g_self = instance;
    // Thread attach and detach notices are turned off; DllMain does nothing with them.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only the example class is served; any other CLSID fails before the factory is asked.
  if (!IsEqualCLSID(clsid, kExampleAdderClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetAdderClassObject(iid, object);
}

// Answers S_FALSE while ServerIsHeld reports a hold, such as a live Adder, a factory reference or
// a LockServer(TRUE) call not yet undone.
extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return ServerIsHeld() ? S_FALSE : S_OK; }

// Registers the path this copy was loaded from: the installed file.
extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  std::wstring path;
  if (!GetModulePath(g_self, &path)) return HRESULT_FROM_WIN32(GetLastError());
  return RegisterInprocClass(kAdderClass, path);
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return UnregisterInprocClass(kAdderClass); }
