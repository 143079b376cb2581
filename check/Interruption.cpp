#include "Interruption.h"

#include <windows.h>

namespace {

HANDLE g_finished = nullptr;

}  // namespace

BOOL WINAPI InterruptionGuard::OnConsoleEvent(DWORD event)
{
    // Ctrl+C and Ctrl+Break: the check, which takes milliseconds, runs to its
    // end and cleans up as usual.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // A closed console, log-off, shut-down: the system ends the process when
    // this returns, and waits some 5 seconds at most; the clean-up comes first.
    WaitForSingleObject(g_finished, 4500);
    return TRUE;
}

InterruptionGuard::InterruptionGuard()
{
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptionGuard::~InterruptionGuard()
{
    if (g_finished)
        SetEvent(g_finished);
}
