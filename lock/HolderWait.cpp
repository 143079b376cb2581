#include "HolderWait.h"

namespace {

PauseHook g_pause = nullptr;

}  // namespace

void SetPauseHook(PauseHook hook) noexcept { g_pause = hook; }

void PauseFor(DWORD milliseconds) noexcept
{
    if (g_pause)
        g_pause(milliseconds);
    else
        Sleep(milliseconds);
}

void WatchCoverage::Tried(bool forSharing) noexcept
{
    forSharing_ = forSharing_ || forSharing;
    const LONGLONG now = FineDeadline::Now();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    if (last_ != 0 && (now - last_) * 1000000 / frequency.QuadPart <= kCloseTriesUs)
        covered_ += now - last_;
    last_ = now;
    ++tries_;
}

DWORD WatchCoverage::CoveredMs() const noexcept
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<DWORD>(covered_ * 1000 / frequency.QuadPart);
}
