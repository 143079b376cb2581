#include "AnsiPath.h"

#include <windows.h>

std::optional<std::string> ExactAnsiPath(std::wstring_view path)
{
    if (path.empty())
        return std::string();
    const UINT codePage = GetACP();
    const int length = static_cast<int>(path.size());
    // UTF-8 takes neither the best-fit flag nor the used-default flag; the
    // way back below catches what it cannot carry.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultFlag = utf8 ? nullptr : &usedDefault;
    const int size = WideCharToMultiByte(codePage, flags, path.data(), length, nullptr, 0, nullptr, usedDefaultFlag);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    std::string ansi(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, path.data(), length, ansi.data(), size, nullptr, usedDefaultFlag) != size ||
        usedDefault)
        return std::nullopt;
    // Exact means the bytes read back as the same path.
    const int back = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, ansi.data(), size, nullptr, 0);
    std::wstring roundTrip(static_cast<size_t>(back > 0 ? back : 0), L'\0');
    if (back <= 0 || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, ansi.data(), size, roundTrip.data(), back) != back ||
        roundTrip != path)
        return std::nullopt;
    return ansi;
}
