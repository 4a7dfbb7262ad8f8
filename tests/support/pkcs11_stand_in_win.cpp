/*
 * Windows C_Initialize helper: loads enlist32_probe.dll by bare name, frees it, ignores failure.
 */
#include "tests/support/pkcs11_stand_in.h"

#include <windows.h>

void LoadMakersHelper() {
  if (HMODULE helper = LoadLibraryW(L"enlist32_probe.dll")) FreeLibrary(helper);
}
