#include "EventLog.h"

std::wstring EventInsert(const std::wstring& insert)
{
    if (insert.size() <= kMaxInsertLength)
        return insert;
    constexpr wchar_t kCut[] = L"...";
    size_t keep = kMaxInsertLength - (sizeof kCut / sizeof kCut[0] - 1);
    if (IS_HIGH_SURROGATE(insert[keep - 1]))
        --keep;
    return insert.substr(0, keep) + kCut;
}

void WriteEvent(WORD type, DWORD id, const std::vector<std::wstring>& inserts) noexcept
{
    // Written whether or not the source is registered: the log keeps the
    // strings, and Event Viewer finds the sentences once it is.
    HANDLE source = RegisterEventSourceW(nullptr, kEventSource);
    if (!source)
        return;
    std::vector<std::wstring> taken;
    for (const std::wstring& insert : inserts)
        taken.push_back(EventInsert(insert));
    std::vector<LPCWSTR> strings;
    for (const std::wstring& insert : taken)
        strings.push_back(insert.c_str());
    ReportEventW(source, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
    DeregisterEventSource(source);
}
