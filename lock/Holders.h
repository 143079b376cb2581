#pragma once
// Who holds a test file open, weighed from what the system answers: the
// processes that the file system names where it can (Windows, on a local
// volume), else the system's list of open handles; this process's own
// handles from that list.
#include <windows.h>

#include <optional>
#include <vector>

#include "platform/FileHandles.h"

struct DetectionServices;
class TestFile;

struct Holding {
    // This process's handles to the file; nullopt where the system cannot tell.
    std::optional<std::vector<HANDLE>> own;
    // The other processes that have the file open.
    std::vector<DWORD> others;
    // Their handles, where the list named them: a wait for them to go watches these.
    std::vector<ProcessHandle> otherHandles;
};

// Who holds the file that `file` (this process's handle) has open. Nullopt
// where the system cannot say who else has the file open: no answer,
// an answer that does not name this process, or a file on another machine's
// volume, whose holders there no list of this machine names.
std::optional<Holding> WhoHolds(HANDLE file, const DetectionServices& services);

// This process's handles to the file, for the moment before the lock is
// given it; nullopt where the system cannot tell.
std::optional<std::vector<HANDLE>> OwnHandlesOn(const TestFile& file, const DetectionServices& services);

// The lock's own handle: one of this process's in both answers that was not
// there before the lock was given the file (`before`), and so not the tool's;
// false where those are not known.
bool LockHandleIn(const Holding& first, const Holding& second, const std::optional<std::vector<HANDLE>>& before);

// Sleeps until the other holders of `holding` may have let go, or `until`.
class Deadline;
void WaitForHoldersToGo(const Holding& holding, const Deadline& until);
