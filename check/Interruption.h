#pragma once
// Keeps Ctrl+C, Ctrl+Break, a closed console, log-off and shut-down from
// ending the check between the creation of its test file and its clean-up.
class InterruptionGuard {
public:
    InterruptionGuard();
    // The clean-up is done: an interruption may end the process now.
    ~InterruptionGuard();
    InterruptionGuard(const InterruptionGuard&) = delete;
    InterruptionGuard& operator=(const InterruptionGuard&) = delete;
};
