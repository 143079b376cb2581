#include "ProgramFolder.h"

#include <windows.h>

std::wstring ProgramFolder()
{
    wchar_t name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, name, MAX_PATH);
    const std::wstring path(name, length < MAX_PATH ? length : 0);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}
