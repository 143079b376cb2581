#include "LibrarySearch.h"

#include <windows.h>

#include <string>

#include "ProcAddress.h"
#include "SysUtils.h"

bool LibrarySearchFlagsAvailable() noexcept
{
    using AddDirectory = void*(WINAPI*)(PCWSTR);
    return ProcAddress<AddDirectory>(GetModuleHandleW(L"kernel32.dll"), "AddDllDirectory") != nullptr;
}

std::wstring ModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring ProgramFolderPath() { return FolderOf(ModulePath(nullptr)); }

std::wstring SystemFolderPath()
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(system, length) + L"\\" : std::wstring();
}

void RestrictLibrarySearch() noexcept
{
    // Takes the current folder out of the classic search order everywhere.
    SetDllDirectoryW(L"");
    // Where the system has it (Windows 8, or 7 and Vista with the update),
    // every later LoadLibrary of the process, the lock library's own among
    // them, searches the program's folder and the system folder: a lock
    // library beside the program finds a helper of its own there, and the
    // current folder and the PATH stay out.
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    if (const auto set = ProcAddress<SetDirectories>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"))
        set(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
