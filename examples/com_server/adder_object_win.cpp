/*
 * Implements the example object: CreateAdder allocates an Adder, whose count starts at one,
 * queries the asked interface and drops the creation reference, so the caller ends up holding the
 * only reference or nothing.
 */
#include "examples/com_server/adder_object_win.h"

#include <limits>
#include <new>

#include "examples/com_server/query_interface_win.h"
#include "examples/com_server/server_lock_win.h"

namespace {

class Adder final : public IExampleAdder {
 public:
  // Each live object holds the server, so the DLL stays loaded while a client uses it.
  Adder() { HoldServer(); }
  ~Adder() { ReleaseServer(); }
  Adder(const Adder&) = delete;
  Adder& operator=(const Adder&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return QueryOneInterface<IExampleAdder>(this, kExampleAdderIid, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    // The last Release deletes the object, and its destructor releases the server.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    // Adding in long long cannot overflow: 2147483647 + 1 gives 2147483648, above the LONG
    // maximum, so the error is returned and *sum is left untouched.
    const long long wide = static_cast<long long>(a) + b;
    if (wide < std::numeric_limits<LONG>::min() || wide > std::numeric_limits<LONG>::max())
      return HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    *sum = static_cast<LONG>(wide);
    return S_OK;
  }

 private:
  volatile LONG references_ = 1;
};

}  // namespace

HRESULT CreateAdder(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  Adder* adder = new (std::nothrow) Adder;
  if (!adder) return E_OUTOFMEMORY;
  // The creation reference goes away here: on failure the object goes with it.
  const HRESULT result = adder->QueryInterface(iid, object);
  adder->Release();
  return result;
}
