#pragma once
// VostrinApi: the two functions of the lock library, however the program
// binds them.
#include <windows.h>

#include "Vostrin.h"

struct LockLibrary {
    decltype(&VsAppend) append = nullptr;
    decltype(&VsRemove) remove = nullptr;
    HMODULE module = nullptr;  // the library that answers
};

// Bound by the system loader at start: the window tool's static import by
// name. Only a program linked with lock_import uses it.
LockLibrary ImportedLockLibrary();

// Loads Vostrin.dll now, from the program's own folder or the system folder
// alone (never the current folder or the PATH), for a program that must
// report a missing library instead of failing to start. Throws Exception
// naming what is missing.
LockLibrary LoadLockLibrary();
// The same, told whether the system knows the LOAD_LIBRARY_SEARCH_* flags;
// without them the two folders are tried by full path.
LockLibrary LoadLockLibrary(bool searchFlags);
