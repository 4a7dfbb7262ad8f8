// The example class's object: IExampleAdder on a reference-counted heap object.
#pragma once

#include "examples/com_server/example_adder_win.h"

// A new object's interface iid in *object (reference count 1), or
// E_OUTOFMEMORY / E_NOINTERFACE with *object null.
HRESULT CreateAdder(REFIID iid, void** object);
