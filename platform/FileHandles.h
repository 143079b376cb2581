#pragma once
// Which handles refer to a file, read from the system's list of every open
// handle (class 64 of NtQuerySystemInformation, SystemExtendedHandleInformation):
// this process's own, and those of other processes. Microsoft documents
// neither the class nor its layout for a 32-bit process on 64-bit Windows,
// so an answer counts only where the list names the very handle it was
// asked about, in this process.
#include <windows.h>

#include <optional>
#include <vector>

// One process's handle, as the list names it.
struct ProcessHandle {
    DWORD process = 0;
    HANDLE handle = nullptr;
    bool operator==(const ProcessHandle&) const = default;
};

struct FileHandles {
    // This process's handles to the file, the one asked about among them.
    std::vector<HANDLE> own;
    // Other processes' handles to the file that can stand in a delete's way
    // (read, write, execute or delete access); nullopt where a process that
    // has such handles could not be asked.
    std::optional<std::vector<ProcessHandle>> others;
};

// Whether the list is asked here. This Wine answers it, but while one
// process reads it, console programs starting beside it (cmd, a check with
// a console of its own) wedged the wine server's other processes for good
// (five runs of five, the test suite's checks beside its console tests), so
// under Wine it is not asked at all; Windows answers it as a matter of course.
bool HandleListAsked();

// The handles to the file that `file` has open; nullopt where the list
// cannot be read, or does not name `file` in this process. Other processes'
// handles are asked about only `withOthers` (each costs a few round trips
// to the system); `others` is nullopt otherwise.
std::optional<FileHandles> HandlesOnFile(HANDLE file, bool withOthers = true);

// Whether every one of `handles` is still open, as the list answers,
// without asking what each refers to: a cheap look while a holder is waited
// for. Nullopt where the list cannot be read.
std::optional<bool> AllStillOpen(const std::vector<ProcessHandle>& handles);

// The file lies on another machine's volume (a network share), whose holders
// there no list of this machine names.
bool OnRemoteVolume(HANDLE file);
