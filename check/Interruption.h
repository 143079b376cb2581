#pragma once
// Keeps Ctrl+C, Ctrl+Break and a closed console from ending the check
// between the creation of its test file and its clean-up; log-off and
// shut-down too, where the system tells the process of them at all (a
// service that has loaded no window code).
#include <windows.h>

class InterruptionGuard {
public:
    InterruptionGuard();
    // The clean-up is done: an interruption may end the process now.
    ~InterruptionGuard();
    // What the console's handler answers to `event`: Ctrl+C and Ctrl+Break
    // are swallowed at once; the others, after which the system ends the
    // process, wait until the clean-up is done (some 5 seconds at most).
    static BOOL WINAPI OnConsoleEvent(DWORD event);
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;
};
