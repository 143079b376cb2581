#include "EventLog.h"

void WriteEvent(WORD type, DWORD id, const std::vector<std::wstring>& inserts) noexcept
{
    // Written whether or not the source is registered: the log keeps the
    // strings, and Event Viewer finds the sentences once it is.
    HANDLE source = RegisterEventSourceW(nullptr, kEventSource);
    if (!source)
        return;
    std::vector<LPCWSTR> strings;
    for (const std::wstring& insert : inserts)
        strings.push_back(insert.c_str());
    ReportEventW(source, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
    DeregisterEventSource(source);
}
