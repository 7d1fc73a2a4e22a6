/*
 * The GUI entry point needs no return value, because launcher_main never returns.
 */
#include <windows.h>

#include "launcher/launcher_main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { kavri::launcher::launcher_main(); }
