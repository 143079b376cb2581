#include "LockEvents.h"

#include <windows.h>

#include "platform/EventLog.h"

void RecordLockEvent(LockEvent event, const LockEventFacts& facts) noexcept
{
    WORD type = EVENTLOG_INFORMATION_TYPE;
    if (event == LockEvent::NotWorking || event == LockEvent::Contradicted ||
        (event == LockEvent::Released && !facts.allReleased))
        type = EVENTLOG_WARNING_TYPE;
    else if (event == LockEvent::CouldNotRun)
        type = EVENTLOG_ERROR_TYPE;
    try {
        WriteEvent(type, static_cast<DWORD>(event),
                   {facts.testFile.empty() ? L"(none)" : facts.testFile, facts.folder.empty() ? L"(unknown)" : facts.folder,
                    facts.program, facts.version, facts.line});
    } catch (...) {
        // Out of memory for the inserts: the run goes on without its event.
    }
}
