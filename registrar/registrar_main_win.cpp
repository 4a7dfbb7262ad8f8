#include "registrar/registrar_main_win.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <boost/shared_ptr.hpp>

#include "cmnos/cmnos_win.h"
#include "cmnos/files/final_path_win.h"
#include "cmnos/library_load_win.h"
#include "cmnos/trust/loaded_place_win.h"
#include "features/crashreport/src/crashguard/crashhandler_win.h"
#include "logging/logger_win.h"
#include "registrar/command_line_win.h"
#include "registrar/dll_search_win.h"
#include "registrar/library_location_win.h"
#include "registrar/library_pin_win.h"
#include "registrar/redirection_trust_win.h"
#include "signature/signature_verifier_win.h"

namespace {

using FullPath = boost::shared_ptr<wchar_t>;

constexpr size_t kSpecialFolderChars = 520;
constexpr size_t kProductFolderMaxChars = 260;

// Common application data + "\TARVO Software\Tarvo", cut to 260 characters;
// empty when the shell cannot report the folder.
std::wstring ProductDataFolder(const RegistrarSeams& seams) {
  wchar_t buffer[kSpecialFolderChars] = {};
  if (seams.getSpecialFolderPath(nullptr, buffer, CSIDL_COMMON_APPDATA, FALSE) != TRUE) return std::wstring();
  buffer[kSpecialFolderChars - 1] = L'\0';
  std::wstring folder(buffer);
  folder += L"\\TARVO Software\\Tarvo";
  if (folder.size() > kSpecialFolderChars - 1) folder.resize(kSpecialFolderChars - 1);
  if (folder.size() > kProductFolderMaxChars) folder.resize(kProductFolderMaxChars);
  return folder;
}

bool WantsUnregister(const CommandLine& commandLine) {
  return commandLine.switches.count(L"U") != 0 || commandLine.switches.count(L"u") != 0;
}

// Resolves and calls the registration export; the result is the export's
// HRESULT, or the lookup's error code when the export is missing.
uint32_t CallRegistrationExport(HMODULE module, bool unregister) {
  const char* exportName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module, exportName)));
  if (!entry) {
    // Read once: the log call below may leave its own last-error value behind.
    const DWORD error = GetLastError();
    theLogger.log(LOG_ERROR, registrarSource,
                  unregister ? L"Unable to retrieve the pointer to DllUnregisterServer with error 0x%8lx!"
                             : L"Unable to retrieve the pointer to DllRegisterServer with error 0x%8lx!",
                  error);
    return error;
  }
  return static_cast<uint32_t>(entry());
}

void RunHook(const std::function<void()>& hook) {
  if (hook) hook();
}

uint32_t RefuseSignature(FullPath& fullPath) {
  theLogger.log(LOG_ERROR, registrarSource, L"Unable to verify file signature.");
  fullPath.reset();
  return EXIT_SIGNATURE_REJECTED;
}

// The library or its folder can be changed by someone other than an
// administrator: whoever can write there could put code in this elevated
// process, or change the file's bytes between the check and the mapping.
uint32_t RefuseUntrustedPlace(FullPath& fullPath, const LoadedPlace& place) {
  theLogger.log(LOG_ERROR, registrarSource, L"Unable to trust the dynamic linking library: \"%s\" %s.",
                OrdinaryPathForm(place.blamed).c_str(), PlaceFaultText(place.fault));
  fullPath.reset();
  return EXIT_SIGNATURE_REJECTED;
}

// Only a local file binds the check's read and the loader's read to the same
// bytes; the text is judged before anything opens it, so that no server is
// even asked for the file.
bool IsOnLocalDrive(const std::wstring& path, const RegistrarSeams& seams) {
  if (ClassifyLibraryPath(path) != LibraryLocation::kLocalDrive) return false;
  return seams.getDriveType(DriveRootOf(path).c_str()) != DRIVE_REMOTE;
}

uint32_t VerifyLoadAndCall(FullPath& fullPath, const CommandLine& commandLine, const RegistrarSeams& seams) {
  if (!IsOnLocalDrive(fullPath.get(), seams)) return RefuseSignature(fullPath);
  // Held until the library has been unloaded again. Every open of the path
  // after this one must reach the pinned file: a folder on the path may be a
  // link that someone re-points between the opens.
  const LibraryPin pin(fullPath.get());
  RunHook(seams.afterPin);
  if (!pin.IsHeld()) return RefuseSignature(fullPath);
  // The file and the folder it really lies in, whatever links led there;
  // the folder is held until after the unload.
  const LoadedPlace place = JudgeLoadedFile(pin.Handle());
  if (!place.IsTrusted()) return RefuseUntrustedPlace(fullPath, place);
  if (!VerifyFileSignatureOf(fullPath.get(), pin.Identity())) return RefuseSignature(fullPath);
  RunHook(seams.beforeLoad);
  // The loader is given the pinned file's resolved path, so it follows no link
  // that could have moved; a path that no longer names the checked file
  // refuses the run, and so does a link that led off the local drives.
  const std::wstring loadPath = pin.ResolvedPath();
  if (loadPath.empty() || !pin.IsNamedBy(fullPath.get()) || !IsOnLocalDrive(loadPath, seams))
    return RefuseSignature(fullPath);

  // Lives until after the unload: the library's own loads may use its folder.
  const LibraryFolderSearch folderSearch(seams.dllSearch, loadPath);
  // Its imports from its own folder and the system folder only; a system
  // without those search flags refuses the load (87), which is logged.
  HMODULE module = LoadLibraryFromItsFolder(loadPath.c_str());
  if (!module) {
    const DWORD error = GetLastError();
    theLogger.log(LOG_ERROR, registrarSource, L"Unable to load dynamic linking library with error 0x%8lx", error);
    fullPath.reset();
    return error;
  }
  const uint32_t status = CallRegistrationExport(module, WantsUnregister(commandLine));
  fullPath.reset();
  if (!seams.freeLibrary(module))
    theLogger.log(LOG_WARNING, registrarSource, L"Unable to free the dynamic linking library with error 0x%08lx!",
                  GetLastError());
  return status;
}

// Runs between attach and detach of the OS support library.
uint32_t RunAttached(FullPath& fullPath, const CommandLine& commandLine, const RegistrarSeams& seams) {
  uint32_t status = seams.init();
  if (status != 0) {
    theLogger.log(LOG_ERROR, registrarSource, L"Unable to initialize kpxCmnIS library with error 0x%8lx in cmnisInit!",
                  status);
    fullPath.reset();
  } else {
    status = VerifyLoadAndCall(fullPath, commandLine, seams);
  }
  // Also after a failed init: the library's free undoes whatever init left.
  if (const uint32_t freeStatus = seams.free())
    theLogger.log(LOG_WARNING, registrarSource, L"A call to cmnosFree failed with error 0x%8lx!", freeStatus);
  return status;
}

uint32_t RunWithLibraryName(const CommandLine& commandLine, const RegistrarSeams& seams) {
  if (commandLine.positionals.empty()) {
    theLogger.log(LOG_ERROR, registrarSource, L"The dynamic linking library is missing from command line!");
    return ERROR_INVALID_PARAMETER;
  }
  FullPath fullPath(_wfullpath(nullptr, commandLine.positionals.front().c_str(), 0), free);
  if (!fullPath) {
    theLogger.log(LOG_ERROR, registrarSource, L"Unable to get the full path of the dynamic linking library.");
    fullPath.reset();
    return ERROR_FILE_NOT_FOUND;
  }
  uint32_t status = seams.dllMain(CMNOS_REASON_ATTACH);
  if (status != 0) {
    theLogger.log(LOG_ERROR, registrarSource,
                  L"Unable to initialize kpxCmnIS library with error 0x%8lx in kpxcmnosDllMain!", status);
    fullPath.reset();
  } else {
    status = RunAttached(fullPath, commandLine, seams);
  }
  // Detach is due whenever the full path was obtained, also after a failed attach.
  if (const uint32_t detachStatus = seams.dllMain(CMNOS_REASON_DETACH))
    theLogger.log(LOG_WARNING, registrarSource, L"Unable to detach from kpxCmnOS with error 0x%8lx!", detachStatus);
  return status;
}

uint32_t RunWithCom(const CommandLine& commandLine, const RegistrarSeams& seams) {
  const HRESULT com = seams.oleInitialize(nullptr);
  if (FAILED(com)) {
    theLogger.log(LOG_ERROR, registrarSource, L"Unable to initialize the COM library with error 0x%08lx.", com);
    return static_cast<uint32_t>(com);
  }
  const uint32_t status = RunWithLibraryName(commandLine, seams);
  seams.oleUninitialize();
  return status;
}

}  // namespace

uint32_t RegistrarMain() { return RegistrarMain(DefaultRegistrarSeams()); }

uint32_t RegistrarMain(const RegistrarSeams& seams) {
  // Before anything can load a DLL: the crash guard loads the debugging
  // library, the shell and COM load their own helpers. Where the search
  // cannot be narrowed, a DLL planted beside the program or in the current
  // directory would run elevated in those calls: nothing runs at all.
  if (!RestrictDllSearch(seams.dllSearch)) {
    OutputDebugStringW(L"Enlist32.exe: this system cannot restrict the DLL search "
                       L"(no SetDefaultDllDirectories); nothing is registered.\n");
    return ERROR_INVALID_PARAMETER;
  }
  EnforceRedirectionTrust(seams.setProcessMitigationPolicy);
  seams.initCrashGuard(ProductDataFolder(seams) + L"\\log");
  initLogging();

  CommandLine commandLine;
  commandLine.parse(seams.commandLine ? seams.commandLine : GetCommandLineW(), true);
  theLogger.log(LOG_INFO, registrarSource, L"Running Enlist32.exe with following command line arguments: %s",
                commandLine.toString().c_str());

  const uint32_t status = RunWithCom(commandLine, seams);

  uninstallCrashGuard();
  return status;
}
