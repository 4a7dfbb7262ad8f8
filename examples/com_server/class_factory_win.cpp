/*
 * Hands out one static IClassFactory; its AddRef and Release lock and unlock the server instead of
 * counting, and CreateInstance passes the interface request on to CreateAdder.
 */
#include "examples/com_server/class_factory_win.h"

#include <unknwn.h>

#include "examples/com_server/adder_object_win.h"
#include "examples/com_server/query_interface_win.h"
#include "examples/com_server/server_lock_win.h"

namespace {

// One static factory for the life of the DLL: its references lock the server
// instead of counting towards a delete.
class AdderFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryOneInterface<IClassFactory>(this, IID_IClassFactory, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    HoldServer();
    // The fixed return values are not a count; the only bookkeeping is the server lock.
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ReleaseServer();
    return 1;
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused, with *object already null.
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateAdder(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      HoldServer();
    else
      ReleaseServer();
    return S_OK;
  }
};

// A static object that lives as long as the DLL, so nothing ever deletes it.
AdderFactory g_factory;

}  // namespace

HRESULT GetAdderClassObject(REFIID iid, void** object) { return g_factory.QueryInterface(iid, object); }
