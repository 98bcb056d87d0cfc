// A demo stand-in for one of the three support libraries that the setup
// places in the system folder; the build makes one library of each name from
// this file, with a version resource that says what it is. A file of another
// kind under a library's name in a real system folder could break programs
// that load a library of that name, so the stand-in is a real library that
// does nothing: loading it succeeds, and it exports no function, so a program
// that looks for one is told that it is missing. It is linked without the C
// runtime and imports nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
