#pragma once
// On-access scanners, indexers and sync clients open a new file for a moment
// as soon as it appears. A step that such a holder refuses is tried again
// until a bound in time; only a holder that stays makes it fail.
#include <windows.h>

// How long a passing holder is waited for.
inline constexpr DWORD kHolderWaitMs = 2000;

class Deadline {
public:
    explicit Deadline(DWORD milliseconds) noexcept : end_(GetTickCount64() + milliseconds) {}
    bool Passed() const noexcept { return GetTickCount64() >= end_; }
    // The pause between two tries.
    static void Pause() noexcept { Sleep(kPollMs); }

private:
    static constexpr DWORD kPollMs = 10;
    ULONGLONG end_;
};
