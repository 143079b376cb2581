#pragma once
// A mark that a running program's test file is live, so that the leftovers
// release never takes it for a leftover: a named kernel object per test file,
// which the system removes when the program that holds it ends, however it ends.
#include <string>

#include "platform/Handle.h"

class LiveMark {
public:
    LiveMark() = default;
    // Marks `path` live for as long as this object (or the process) lasts.
    static LiveMark For(const std::wstring& path);
    // Some running program has marked `path` live.
    static bool IsLive(const std::wstring& path);

private:
    explicit LiveMark(ScopedHandle handle) : handle_(std::move(handle)) {}
    ScopedHandle handle_;
};
