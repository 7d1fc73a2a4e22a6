// Exits with the locale of its process (0 zh-CN, 1 en-US). With "--switch" it changes
// KAVRI_LOCALE after the first decision and exits with 10 * first + second.
#include <windows.h>

#include <string>

#include "core/i18n/catalog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmd, int) {
    const int first = int(kavri::current_locale());
    if (std::wstring(cmd).find(L"--switch") == std::wstring::npos) return first;
    ::SetEnvironmentVariableW(L"KAVRI_LOCALE", first == 1 ? L"zh-CN" : L"en-US");
    const int second = int(kavri::current_locale());
    return 10 * first + second;
}
