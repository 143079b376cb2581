#include "VostrinApi.h"

#include <windows.h>

std::string ToAnsiPath(std::wstring_view path)
{
    const UINT codePage = GetACP();
    const int length = static_cast<int>(path.size());
    const int size = WideCharToMultiByte(codePage, 0, path.data(), length, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(size), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, path.data(), length, ansi.data(), size, nullptr, nullptr);
    return ansi;
}

void LockAppend(const std::wstring& path)
{
    const std::string ansi = ToAnsiPath(path);
    VsAppend(ansi.c_str());
}

void LockRemove(const std::wstring& path)
{
    const std::string ansi = ToAnsiPath(path);
    VsRemove(ansi.c_str());
}
