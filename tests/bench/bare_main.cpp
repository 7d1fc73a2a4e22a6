// The smallest program of the launcher's build: same flags, same resources, nothing to do. The
// start-up benchmark measures the launcher against it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
