#pragma once
// The event that each detection and each leftover release leaves in the
// Application log, so that security teams see every test, machine by machine.
#include <string>

enum class LockEvent : unsigned long {
    Works = 1000,        // information
    NotWorking = 1001,   // warning
    CouldNotRun = 1002,  // error
    Released = 1003,     // information, or a warning when some were not
    Contradicted = 1004, // warning: a file shown as refused by the lock was refused once the lock let go
};

struct LockEventFacts {
    std::wstring testFile;  // empty when none was made
    std::wstring folder;    // empty when it could not be found
    std::wstring program;   // "TamrelCheck", "TamrelDetectTool"
    std::wstring version;
    std::wstring line;      // the verdict, the reason, or the release's line
    bool allReleased = true;
};

void RecordLockEvent(LockEvent event, const LockEventFacts& facts) noexcept;
