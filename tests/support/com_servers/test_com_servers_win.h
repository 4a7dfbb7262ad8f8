// The test COM servers built beside the tests, and the CLSIDs they register.
#pragma once

// Registers and unregisters normally.
#define TEST_SERVER_OK_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B01}"
// DllRegisterServer returns E_FAIL.
#define TEST_SERVER_EFAIL_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B02}"
// Exports DllRegisterServer only.
#define TEST_SERVER_NOUNREG_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B03}"
// DllRegisterServer tries to write and rename its own file: S_OK when both
// were refused, 0x80040201 when it could write, 0x80040202 when it could rename.
#define TEST_SERVER_PROBE_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B04}"
// Exports DllUnregisterServer only.
#define TEST_SERVER_NOREG_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B05}"
// Imports enlist32_sibling.dll, a name the system does not have.
#define TEST_SERVER_IMPORTS_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B06}"
// DllRegisterServer loads "enlist32_probe.dll" by bare name; registers only
// when that load succeeded, else returns the load's error as an HRESULT.
#define TEST_SERVER_BYNAME_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B07}"
// DllRegisterServer registers, then returns E_FAIL.
#define TEST_SERVER_HALFWAY_CLSID L"{6B1F0C3A-2D4E-4B8F-9A11-0E5C7D3A9B08}"
