/*
 * Reads events back from the Application log by bracketing them between marker events. Mark writes
 * a uniquely worded event under the tests' own source and polls RecordsAfter until that text shows
 * up, which yields its record number. The constructor keeps the first number in mark_, and Since
 * writes another marker, returns the tool's events numbered between the two and moves mark_ on. A
 * marker that fails gives 0 and leaves the reason in answer_, which Readable hands out while mark_
 * is 0.
 */
#include "ApplicationLog.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "Driver.h"
#include "support/Links.h"

namespace {

constexpr wchar_t kSource[] = L"Tamrel Detect Tool";
// Its own source, so that its markers are never taken for the tool's events.
constexpr wchar_t kMarkerSource[] = L"Tamrel Detect Tool tests";

struct Record {
    unsigned long number;
    std::wstring source;
    Event event;
};

// The records after `after`, oldest first, read from the newest back.
std::vector<Record> RecordsAfter(unsigned long after)
{
    std::vector<Record> records;
    HANDLE log = OpenEventLogW(nullptr, L"Application");
    if (!log)
        return records;
    std::vector<BYTE> buffer(64 * 1024);
    bool older = false;
    while (!older) {
        DWORD read = 0, needed = 0;
        if (!ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &read, &needed)) {
            // The newest unread record can be larger than the buffer; the failed read does not
            // move past it, so the retry with the needed size gets the same record.
            if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
                buffer.resize(needed);
                continue;
            }
            break;
        }
        for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read && !older;) {
            const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
            // A zero length would leave `at` where it is and the loop would never end.
            if (record->Length == 0)
                break;
            // Numbers fall as the read goes back, so the first one at or below `after` ends both
            // loops: with `after` 100, records 103, 102 and 101 are kept and 100 stops it.
            if (record->RecordNumber <= after) {
                older = true;
                break;
            }
            Record r{record->RecordNumber, reinterpret_cast<const wchar_t*>(record + 1), {}};
            r.event.type = record->EventType;
            r.event.id = record->EventID;
            // StringOffset counts from the start of this record, not of the buffer. The inserts
            // lie back to back, each with its terminating null, which the + 1 below steps over.
            const wchar_t* text = reinterpret_cast<const wchar_t*>(buffer.data() + at + record->StringOffset);
            for (WORD i = 0; i < record->NumStrings; ++i) {
                r.event.inserts.emplace_back(text);
                text += r.event.inserts.back().size() + 1;
            }
            records.insert(records.begin(), r);
            at += record->Length;
        }
    }
    CloseEventLog(log);
    return records;
}

// The number of the newest record; 0 for an empty log or none at all.
unsigned long NewestRecord()
{
    HANDLE log = OpenEventLogW(nullptr, L"Application");
    if (!log)
        return 0;
    DWORD oldest = 0, count = 0;
    const bool known = GetOldestEventLogRecord(log, &oldest) && GetNumberOfEventLogRecords(log, &count);
    CloseEventLog(log);
    // Record numbers run on without gaps: oldest 101 and count 50 give 150.
    return known && count > 0 ? oldest + count - 1 : 0;
}

}  // namespace

ApplicationLog::ApplicationLog() { mark_ = Mark(); }

bool ApplicationLog::Readable(std::string& why) const
{
    if (mark_ == 0)
        why = answer_;
    return mark_ != 0;
}

unsigned long ApplicationLog::Mark()
{
    // Only what comes after the newest record is read while the marker is awaited.
    const unsigned long before = std::max(mark_, NewestRecord());
    HANDLE source = RegisterEventSourceW(nullptr, kMarkerSource);
    if (!source) {
        answer_ = "the Application log refused the tests' event source (system error " + std::to_string(GetLastError()) + ")";
        return 0;
    }
    const std::wstring text = L"marker " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter_) +
                              L"-" + std::to_wstring(GetTickCount64());
    const wchar_t* inserts[] = {text.c_str()};
    const BOOL written = ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, inserts, nullptr);
    // Taken before DeregisterEventSource, which may overwrite the thread's last error.
    const DWORD error = GetLastError();
    DeregisterEventSource(source);
    // A full log that is set not to overwrite its events refuses new ones (1502).
    if (!written) {
        answer_ = "the Application log refused an event written to it (system error " + std::to_string(error) + ")";
        return 0;
    }
    unsigned long number = 0;
    driver::WaitFor([&] {
        for (const Record& r : RecordsAfter(before))
            if (r.source == kMarkerSource && r.event.inserts.size() == 1 && r.event.inserts[0] == text)
                number = r.number;
        return number != 0;
    }, std::chrono::seconds(5));
    if (number == 0)
        answer_ = std::string("the Application log took an event written to it and did not give it back") +
                  (SystemIsWine() ? " (Wine's event log functions are stubs)" : "");
    return number;
}

std::vector<Event> ApplicationLog::Since()
{
    const unsigned long from = mark_, to = Mark();
    std::vector<Event> events;
    // mark_ stays as it was, so a later call still covers the events missed here.
    if (to == 0)
        return events;
    for (const Record& r : RecordsAfter(from))
        if (r.number < to && r.source == kSource)
            events.push_back(r.event);
    mark_ = to;
    return events;
}
