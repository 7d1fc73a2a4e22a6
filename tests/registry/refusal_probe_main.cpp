// Stand-in process for the refusal diagnosis: reports, in its exit code, whether it runs elevated
// (bit 0) and what diagnose_refusal says about a refused value change of the key it is given
// (bit 1: a cause; bit 2: the cause is missing permissions).
#include <windows.h>
#include <shellapi.h>

#include "recover/elevation.h"
#include "recover/registry.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc != 2) return 87;
    using namespace kavri::recover;
    const auto cause = diagnose_refusal(
        RegistryError::call_failed(RegistryCall::of(RegistryFunction::SetValue), 5), argv[1]);
    DWORD code = is_elevated() ? 1 : 0;
    if (cause) code |= 2;
    if (cause == RefusalCause::Permissions) code |= 4;
    return static_cast<int>(code);
}
