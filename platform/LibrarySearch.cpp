#include "LibrarySearch.h"

#include <windows.h>

void RestrictLibrarySearch() noexcept
{
    // Takes the current folder out of the classic search order everywhere.
    SetDllDirectoryW(L"");
    // Where the system has it (Windows 8, or 7 and Vista with the update),
    // LoadLibrary searches the system folder alone.
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (found)
        reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
