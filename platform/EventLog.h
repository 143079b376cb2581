#pragma once
// Writes events to the Application log under the tools' source. A failure to
// write one changes nothing in the run and shows nothing.
#include <windows.h>

#include <string>
#include <vector>

inline constexpr wchar_t kEventSource[] = L"Tamrel Detect Tool";

// `type`: EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE or _ERROR_TYPE; `id` one
// of the message table's; `inserts` its %1, %2, ... in order.
void WriteEvent(WORD type, DWORD id, const std::vector<std::wstring>& inserts) noexcept;

// The most characters ReportEventW takes in one insert string (Microsoft:
// ReportEventW, lpStrings); a longer one may cost the whole event.
inline constexpr size_t kMaxInsertLength = 31839;

// `insert` as the log takes it: a longer one cut to kMaxInsertLength
// characters, its end marked with "...", never inside a surrogate pair.
std::wstring EventInsert(const std::wstring& insert);
