// The platform's part of the PKCS#11 stand-in module's C_Initialize.
#pragma once

// Under Windows: loads and frees "enlist32_probe.dll" by its bare name, as
// makers' modules load their helpers. On the build host: nothing.
void LoadMakersHelper();
