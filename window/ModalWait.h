#pragma once
// A long step run from a handler, with the window still answering: its
// pauses dispatch the thread's messages, the form is disabled from the first
// of them (as under a message box) so that nothing new starts, and a close
// asked for meanwhile waits for the step's end.
#include <windows.h>

class TForm;

// The wait's pause: dispatches every message that comes for `milliseconds`,
// sleeping in between. A quit message stops the dispatching and is posted
// again for the outer loop.
void DispatchMessagesFor(DWORD milliseconds) noexcept;

class TModalWait {
public:
    explicit TModalWait(TForm& form) noexcept;
    ~TModalWait();
    TModalWait(const TModalWait&) = delete;
    TModalWait& operator=(const TModalWait&) = delete;

    // The form disabled, once (the first pause does it).
    void Disable() noexcept;

private:
    TForm& form_;
    bool disabled_ = false;
    bool wasEnabled_ = false;
};
