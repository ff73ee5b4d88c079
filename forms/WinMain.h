// The entry point's signature, the same on every platform. The layer's own
// entry calls WinMain with the platform's start-up arguments.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
using HINSTANCE = void*;
using LPSTR = char*;
#define WINAPI
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
