// What a client of the example COM server needs: the class's identifiers and
// its one interface. The server registers the class with the ThreadingModel
// "Apartment", so a client calls it from the apartment it was created in.
#pragma once

#include <unknwn.h>
#include <windows.h>

// {4C7E2A91-5B3D-4F60-8E1A-2D9C6B0F7A13}
inline constexpr CLSID kExampleAdderClsid = {
    0x4c7e2a91, 0x5b3d, 0x4f60, {0x8e, 0x1a, 0x2d, 0x9c, 0x6b, 0x0f, 0x7a, 0x13}};
// {4C7E2A92-5B3D-4F60-8E1A-2D9C6B0F7A13}
inline constexpr IID kExampleAdderIid = {0x4c7e2a92, 0x5b3d, 0x4f60, {0x8e, 0x1a, 0x2d, 0x9c, 0x6b, 0x0f, 0x7a, 0x13}};
inline constexpr wchar_t kExampleAdderProgId[] = L"Enlist32Example.Adder";

struct IExampleAdder : public IUnknown {
  // *sum = a + b; HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) when that
  // does not fit in a LONG, E_POINTER without a place for the result.
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) = 0;
};
