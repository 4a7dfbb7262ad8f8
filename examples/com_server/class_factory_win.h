// The class object DllGetClassObject hands out for the example class.
#pragma once

#include <windows.h>

// The class factory's interface iid in *object, or E_NOINTERFACE.
HRESULT GetAdderClassObject(REFIID iid, void** object);
