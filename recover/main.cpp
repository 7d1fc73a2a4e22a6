/*
 * Process entry point; recover_main's result becomes the exit code.
 */
#include <windows.h>

#include "recover/recover_main.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    ::ExitProcess(kavri::recover::recover_main());
}
