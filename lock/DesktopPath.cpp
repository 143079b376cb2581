#include "DesktopPath.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "platform/Exceptions.h"

std::wstring WithTrailingBackslash(std::wstring directory)
{
    if (directory.empty() || directory.back() != L'\\')
        directory += L'\\';
    return directory;
}

std::wstring GetDesktopPath()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    // FALSE: never create a desktop folder that is missing.
    const BOOL found = SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    std::wstring directory(buffer, wcsnlen(buffer, MAX_PATH + 1));
    if (!found || directory.empty())
        throw Exception(L"Unable to find the desktop folder");
    return WithTrailingBackslash(std::move(directory));
}
