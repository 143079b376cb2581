#pragma once
// On-access scanners, indexers and sync clients open a new file for a moment
// as soon as it appears. A step that such a holder refuses is tried again
// until a bound in time; only a holder that stays makes it fail.
#include <windows.h>

// How long a passing holder is waited for.
inline constexpr DWORD kHolderWaitMs = 2000;
// The pause between two tries (a clock tick, about 16 ms, on Windows).
inline constexpr DWORD kHolderPollMs = 10;
// The pause between two looks at whether a named holder has let go.
inline constexpr DWORD kHolderLookMs = 5;

// What a pause does instead of sleeping: the window keeps its messages
// flowing meanwhile (a pause of 0 answers those waiting and goes on). Null:
// the thread sleeps.
using PauseHook = void (*)(DWORD milliseconds);
void SetPauseHook(PauseHook hook) noexcept;
void PauseFor(DWORD milliseconds) noexcept;

class Deadline {
public:
    explicit Deadline(DWORD milliseconds) noexcept : end_(GetTickCount64() + milliseconds) {}
    bool Passed() const noexcept { return GetTickCount64() >= end_; }
    static void Pause(DWORD milliseconds = kHolderPollMs) noexcept { PauseFor(milliseconds); }

private:
    ULONGLONG end_;
};

// A bound measured by the performance counter: finer than the tick count,
// whose steps are 16 ms on Windows. A default one has passed already.
class FineDeadline {
public:
    FineDeadline() noexcept = default;
    static FineDeadline InTicks(LONGLONG ticks) noexcept
    {
        FineDeadline deadline;
        deadline.end_ = Now() + ticks;
        return deadline;
    }
    static FineDeadline InMs(DWORD milliseconds) noexcept
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return InTicks(frequency.QuadPart * milliseconds / 1000);
    }
    bool Passed() const noexcept { return Now() >= end_; }

private:
    static LONGLONG Now() noexcept
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    LONGLONG end_ = 0;
};
