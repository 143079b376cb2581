#include "EventLog.h"

#include <algorithm>
#include <numeric>

std::wstring EventInsert(const std::wstring& insert, size_t length)
{
    if (insert.size() <= length)
        return insert;
    constexpr wchar_t kCut[] = L"...";
    constexpr size_t kCutLength = sizeof kCut / sizeof kCut[0] - 1;
    if (length <= kCutLength)
        return std::wstring(kCut, length);
    size_t keep = length - kCutLength;
    if (IS_HIGH_SURROGATE(insert[keep - 1]))
        --keep;
    return insert.substr(0, keep) + kCut;
}

std::vector<std::wstring> EventInserts(const std::vector<std::wstring>& inserts)
{
    // Shortest first: each takes what it needs, up to an even share of what is left.
    std::vector<size_t> order(inserts.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return inserts[a].size() < inserts[b].size(); });
    size_t left = kMaxEventCharacters > inserts.size() ? kMaxEventCharacters - inserts.size() : 0;  // the NULs
    std::vector<std::wstring> taken(inserts.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t share = left / (order.size() - i);
        taken[order[i]] = EventInsert(inserts[order[i]], share);
        left -= taken[order[i]].size();
    }
    return taken;
}

void WriteEvent(WORD type, DWORD id, const std::vector<std::wstring>& inserts) noexcept
{
    // Written whether or not the source is registered: the log keeps the
    // strings, and Event Viewer finds the sentences once it is.
    HANDLE source = RegisterEventSourceW(nullptr, kEventSource);
    if (!source)
        return;
    const std::vector<std::wstring> taken = EventInserts(inserts);
    std::vector<LPCWSTR> strings;
    for (const std::wstring& insert : taken)
        strings.push_back(insert.c_str());
    ReportEventW(source, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
    DeregisterEventSource(source);
}
