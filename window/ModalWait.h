#pragma once
// A long step run from a handler, with the window still answering: its
// pauses dispatch the thread's messages, the form is disabled meanwhile (as
// under a message box) so that nothing new starts, and a close asked for
// meanwhile waits for the step's end.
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

private:
    TForm& form_;
    bool wasEnabled_;
};
