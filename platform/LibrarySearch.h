#pragma once
#include <windows.h>

#include <string>

// Where the process looks for DLLs that it, or the system on its behalf, or
// a library it loaded, loads after start: the program's folder and the
// system folder, never the current folder or the PATH.
void RestrictLibrarySearch() noexcept;

// The system knows the LOAD_LIBRARY_SEARCH_* flags (Windows 8, or Vista and
// 7 with the update that adds AddDllDirectory).
bool LibrarySearchFlagsAvailable() noexcept;

// The full path of a loaded module (the program for null); empty when unknown.
std::wstring ModulePath(HMODULE module);

// The folder of the running program and the system folder, each ending in a
// backslash; empty when the system cannot say.
std::wstring ProgramFolderPath();
std::wstring SystemFolderPath();
