#include "DesktopPath.h"

#include <windows.h>
#include <shlobj.h>  // CSIDL_DESKTOPDIRECTORY

#include <cwchar>

#include "platform/Exceptions.h"
#include "platform/FolderPath.h"
#include "platform/LibrarySearch.h"
#include "platform/ProcAddress.h"

namespace {

using FolderLookup = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);

// The shell library and what it loads in turn cost the start of a small
// program more than all the rest of it; it is loaded, from the system folder
// alone, when the first detection asks for the desktop.
FolderLookup ShellFolderLookup()
{
    static const FolderLookup lookup = [] {
        // A full path into the system folder: no other folder is searched.
        const std::wstring system = SystemFolderPath();
        HMODULE shell = system.empty() ? nullptr : LoadLibraryW((system + L"shell32.dll").c_str());
        return ProcAddress<FolderLookup>(shell, "SHGetSpecialFolderPathW");
    }();
    return lookup;
}

}  // namespace

std::wstring GetDesktopPath()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const FolderLookup lookup = ShellFolderLookup();
    // FALSE: never create a desktop folder that is missing.
    const BOOL found = lookup && lookup(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    std::wstring directory(buffer, wcsnlen(buffer, MAX_PATH + 1));
    // One spelling for the lock whatever the setting holds ("X:\dir\.", short names).
    const std::wstring normal = found && !directory.empty() ? NormalFolderPath(directory) : std::wstring();
    if (normal.empty())
        throw Exception(L"Unable to find the desktop folder");
    return normal;
}
