// Linked into a second build of the PKCS#11 stand-in module: its one call
// makes the module import enlist32_sibling.dll, a name the system does not
// have, so a test can see from where kpxsign.exe's module load takes it.
extern "C" int PlantedAnswer();

extern "C" __declspec(dllexport) int StandInSiblingAnswer() { return PlantedAnswer(); }
