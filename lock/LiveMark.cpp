#include "LiveMark.h"

#include <windows.h>

#include <cstdint>

namespace {

// The object's name: a hash of the path in capitals (the file system ignores
// case), in the global namespace so that a check in a service's session sees
// the window tool's marks; the session's own where the global one is refused.
std::wstring MarkName(const std::wstring& path, bool global)
{
    std::wstring upper = path;
    if (!upper.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()), upper.data(),
                     static_cast<int>(upper.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : upper)
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    wchar_t digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[i] = L"0123456789abcdef"[hash & 0xF];
    return std::wstring(global ? L"Global\\" : L"Local\\") + L"TamrelDetectToolTestFile-" + digits;
}

}  // namespace

LiveMark LiveMark::For(const std::wstring& path)
{
    ScopedHandle mark(CreateEventW(nullptr, TRUE, FALSE, MarkName(path, true).c_str()));
    if (!mark)
        mark = ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, MarkName(path, false).c_str()));
    return LiveMark(std::move(mark));
}

bool LiveMark::IsLive(const std::wstring& path)
{
    for (bool global : {true, false}) {
        ScopedHandle mark(OpenEventW(SYNCHRONIZE, FALSE, MarkName(path, global).c_str()));
        if (mark)
            return true;
    }
    return false;
}
