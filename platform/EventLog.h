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

// The log of Vista and later is built on ETW, whose largest event is
// "slightly less than 64K" (Microsoft: TraceEvent): the characters of all of
// an event's inserts together, at two bytes each with their terminating
// NULs, stay at half of that, leaving room for the event's own fields.
inline constexpr size_t kMaxEventCharacters = 16000;

// `insert` cut to `length` characters where it is longer, its end marked
// with "...", never inside a surrogate pair.
std::wstring EventInsert(const std::wstring& insert, size_t length);

// The inserts as the log takes them, kMaxEventCharacters in all (their NULs
// counted): the short ones whole, the longer ones sharing what is left,
// each cut visibly.
std::vector<std::wstring> EventInserts(const std::vector<std::wstring>& inserts);
