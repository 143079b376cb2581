#pragma once
// A mark that a running program's test file is live, so that the leftovers
// release never takes it for a leftover: a named kernel object per test file,
// which the system removes when the program that holds it ends, however it ends.
#include <windows.h>

#include <string>

#include "platform/Handle.h"

// The name of the mark of `path`, in the global namespace or the session's.
std::wstring LiveMarkName(const std::wstring& path, bool global);

// The owner of a mark is an administrator, SYSTEM or this program's own
// account: a mark that the tools could have made.
bool IsTrustedMarkOwner(PSID owner);

class LiveMark {
public:
    LiveMark() = default;
    // Marks `path` live for as long as this object (or the process) lasts.
    // `taken` when a mark of that name exists already, or shuts this program
    // out: the path's name is then not this program's to use.
    static LiveMark For(const std::wstring& path, bool* taken);
    // Some running program has marked `path` live: a mark that exists and
    // cannot be opened counts; one whose owner the tools cannot be does not.
    static bool IsLive(const std::wstring& path);

private:
    explicit LiveMark(ScopedHandle handle) : handle_(std::move(handle)) {}
    ScopedHandle handle_;
};
