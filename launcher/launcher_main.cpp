#include "launcher/launcher_main.h"

#include <windows.h>

namespace kavri::launcher {

void launcher_main() { ::ExitProcess(87); }

}  // namespace kavri::launcher
