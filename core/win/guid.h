#pragma once
// A fresh GUID as text: 36 characters, lower case, without braces (8-4-4-4-12).
#include <windows.h>

#include <string>

#include "core/result.h"

namespace kavri::win {

std::string guid_text(const GUID& guid);
// Fails with the HRESULT of CoCreateGuid.
Result<std::string, HRESULT> fresh_guid_text();

}  // namespace kavri::win
