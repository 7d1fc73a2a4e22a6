#pragma once
// The Windows Runtime's richer COM error information; MinGW-w64 ships no header for it.
// Declared with external linkage on purpose: in an unnamed namespace the compiler may conclude
// that nothing implements it and bind every call to the pure virtual.
#include <windows.h>
#include <oleauto.h>

namespace kavri::win {

struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restricted_description, BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

inline constexpr IID kIidRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

}  // namespace kavri::win
