// The loader entry: the library has no work of its own at load, unload or
// thread notifications, and reports success for each.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
