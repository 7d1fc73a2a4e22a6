#pragma once
// COM for the calls in one scope of the calling thread.
#include <windows.h>
#include <objbase.h>

namespace kavri::win {

// Initialises COM on construction and balances it on destruction, but only where this
// initialisation succeeded (S_OK, or S_FALSE on a thread already in that apartment). A thread
// already in the other apartment (RPC_E_CHANGED_MODE) keeps its COM as it was.
class ComScope {
public:
    explicit ComScope(DWORD flags) : hr_(::CoInitializeEx(nullptr, flags)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    // The result of CoInitializeEx.
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace kavri::win
