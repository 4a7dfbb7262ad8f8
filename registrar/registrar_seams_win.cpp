/*
 * Builds the set of calls the program runs with outside tests. Each call pointer names the real
 * system or support-library function, the DLL-search and mitigation entries are looked up at run
 * time, the command line stays null so the process's own is parsed, and both hooks stay empty.
 */
#include "registrar/registrar_seams_win.h"

#include <ole2.h>
#include <shlobj.h>

#include "cmnos/cmnos_win.h"
#include "features/crashreport/src/crashguard/crashhandler_win.h"

RegistrarSeams DefaultRegistrarSeams() {
  RegistrarSeams seams;
  seams.getSpecialFolderPath = SHGetSpecialFolderPathW;
  seams.initCrashGuard = initCrashGuard;
  seams.oleInitialize = OleInitialize;
  seams.oleUninitialize = OleUninitialize;
  seams.dllMain = kpxcmnosDllMain;
  seams.init = cmnisInit;
  seams.free = cmnosFree;
  seams.freeLibrary = FreeLibrary;
  seams.dllSearch = ResolveDllSearchEntries();
  seams.setProcessMitigationPolicy = ResolveSetProcessMitigationPolicy();
  seams.getDriveType = GetDriveTypeW;
  return seams;
}
