#include "LibrarySearch.h"

#include <windows.h>

#include "ProcAddress.h"

void RestrictLibrarySearch() noexcept
{
    // Takes the current folder out of the classic search order everywhere.
    SetDllDirectoryW(L"");
    // Where the system has it (Windows 8, or 7 and Vista with the update),
    // LoadLibrary searches the system folder alone.
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    if (const auto set = ProcAddress<SetDirectories>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))
        set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
