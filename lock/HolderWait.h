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
// How much of a holder's bound a watch must cover with its tries before a
// refusal for sharing counts, and how long it may take to.
inline constexpr DWORD kWatchCoveredMs = kHolderWaitMs * 9 / 10;
inline constexpr DWORD kWatchLimitMs = 5 * kHolderWaitMs;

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

// How much of a watch its tries covered: a holder that keeps reopening a
// file leaves it free only for moments, which only a try made then meets. A
// loaded machine that leaves the watching thread waiting between two tries
// covers nothing meanwhile: only the spans between tries that came close
// together count.
class WatchCoverage {
public:
    // The longest span between two tries that counts as watched.
    static constexpr DWORD kCloseTriesUs = 1000;
    // A try, refused for sharing (another open stands) or not.
    void Tried(bool forSharing = false) noexcept;
    DWORD CoveredMs() const noexcept;
    long Tries() const noexcept { return tries_; }
    bool RefusedForSharing() const noexcept { return forSharing_; }

private:
    LONGLONG last_ = 0, covered_ = 0;
    long tries_ = 0;
    bool forSharing_ = false;
};

// A bound measured by the performance counter: finer than the tick count,
// whose steps are 16 ms on Windows. A default one has passed already. Its
// tries are counted in `coverage`, where one is given.
class FineDeadline {
public:
    FineDeadline() noexcept = default;
    static FineDeadline InTicks(LONGLONG ticks, WatchCoverage* coverage = nullptr) noexcept
    {
        FineDeadline deadline;
        deadline.end_ = Now() + ticks;
        deadline.coverage_ = coverage;
        return deadline;
    }
    static FineDeadline InMs(DWORD milliseconds, WatchCoverage* coverage = nullptr) noexcept
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return InTicks(frequency.QuadPart * milliseconds / 1000, coverage);
    }
    bool Passed() const noexcept { return Now() >= end_; }
    // A try was made within the watch.
    void Tried(bool forSharing = false) const noexcept
    {
        if (coverage_)
            coverage_->Tried(forSharing);
    }

private:
    friend class WatchCoverage;
    static LONGLONG Now() noexcept
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    LONGLONG end_ = 0;
    WatchCoverage* coverage_ = nullptr;
};
