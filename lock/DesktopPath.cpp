#include "DesktopPath.h"

#include <windows.h>
#include <shlobj.h>  // CSIDL_DESKTOPDIRECTORY

#include <cwchar>

#include "platform/Exceptions.h"

std::wstring WithTrailingBackslash(std::wstring directory)
{
    if (directory.empty() || directory.back() != L'\\')
        directory += L'\\';
    return directory;
}

namespace {

using FolderLookup = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);

// The shell library and what it loads in turn cost the start of a small
// program more than all the rest of it; it is loaded, from the system folder
// alone, when the first detection asks for the desktop.
FolderLookup ShellFolderLookup()
{
    static const FolderLookup lookup = [] {
        HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC found = shell ? GetProcAddress(shell, "SHGetSpecialFolderPathW") : nullptr;
        return reinterpret_cast<FolderLookup>(reinterpret_cast<void (*)()>(found));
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
    if (!found || directory.empty())
        throw Exception(L"Unable to find the desktop folder");
    return WithTrailingBackslash(std::move(directory));
}
