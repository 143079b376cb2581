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
