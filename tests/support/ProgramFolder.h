#pragma once
#include <string>

// The folder of the running program, ending in a backslash.
std::wstring ProgramFolder();

// A Vostrin.dll stands in the system folder (the maker's, on a machine with
// the lock installed): a program then finds it wherever it runs, so a test
// of a program without the library cannot be made there.
bool LockLibraryInSystemFolder();
// The system's build number is at least `build` (10.0.14393 is Windows 10
// version 1607), read as it is, not as the program's manifest lets it see.
bool WindowsBuildAtLeast(unsigned long build);
