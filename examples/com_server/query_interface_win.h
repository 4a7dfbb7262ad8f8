// QueryInterface of an object that offers IUnknown and one interface more.
#pragma once

#include <unknwn.h>

template <typename Interface>
HRESULT QueryOneInterface(Interface* self, REFIID own, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, own)) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  *object = self;
  self->AddRef();
  return S_OK;
}
