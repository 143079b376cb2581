#pragma once
// Reads the journal that the test build of the stand-in lock library writes
// beside itself: one line per call.
#include <string>
#include <vector>

struct JournalCall {
    std::string operation;  // "append" or "remove"
    bool held;              // append: the file is now held; remove: a hold was released
    std::string fileState;  // "missing", "readonly" or "writable" when the call came in
    std::string path;       // the ANSI bytes that arrived
};

class LockJournal {
public:
    // The journal in `directory` (ending in a backslash), emptied now.
    explicit LockJournal(const std::wstring& directory);
    // The journal beside this test program.
    LockJournal();

    std::vector<JournalCall> Calls() const;

private:
    std::wstring file_;
};
