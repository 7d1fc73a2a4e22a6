#pragma once
#include <string>

#include "core/message.h"
#include "core/result.h"

namespace kavri::launcher {

// GetSystemDirectoryW into 1024 units; 0 or 1024 and more fail with "taskManager.noSystemDirectory".
Result<std::wstring, Message> system_directory();

}  // namespace kavri::launcher
