#include "tests/support/pkcs11_stand_in.h"

// A module on the build host loads no helper: the tests that plant one run
// kpxsign.exe under Wine.
void LoadMakersHelper() {}
