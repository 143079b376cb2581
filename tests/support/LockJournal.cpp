#include "LockJournal.h"

#include <windows.h>

#include <sstream>

#include "ProgramFolder.h"
#include "TempFolder.h"


LockJournal::LockJournal(const std::wstring& directory) : file_(directory + L"Vostrin.journal")
{
    DeleteFileW(file_.c_str());
}

LockJournal::LockJournal() : LockJournal(ProgramFolder()) {}

std::vector<JournalCall> LockJournal::Calls() const
{
    std::vector<JournalCall> calls;
    std::istringstream lines(ReadFileBytes(file_));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        JournalCall call;
        std::string held;
        std::istringstream fields(line);
        fields >> call.operation >> held >> call.fileState;
        call.held = held == "held";
        fields.get();  // the one space before the path, which may itself be empty
        std::getline(fields, call.path);
        calls.push_back(call);
    }
    return calls;
}
