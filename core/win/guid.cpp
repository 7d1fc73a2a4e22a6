/*
 * Makes a new GUID and prints it in a fixed form of hexadecimal digits and hyphens, so the text
 * can be put into names or JSON without escaping.
 */
#include "core/win/guid.h"

#include <objbase.h>

#include <cstdio>

namespace kavri::win {

std::string guid_text(const GUID& g) {
    // The text takes 8+4+4+4+12 digits and 4 hyphens, 36 characters, plus the closing zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(buf, 36);
}

Result<std::string, HRESULT> fresh_guid_text() {
    GUID g{};
    const HRESULT hr = ::CoCreateGuid(&g);
    if (FAILED(hr)) return err(hr);
    return guid_text(g);
}

}  // namespace kavri::win
