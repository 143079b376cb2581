#include "ModalWait.h"

#include "Forms.h"

namespace {

bool g_quitSeen = false;

}  // namespace

void DispatchMessagesFor(DWORD milliseconds) noexcept
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG msg;
        while (!g_quitSeen && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The outer loop ends on it; this wait goes on sleeping.
                g_quitSeen = true;
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        if (g_quitSeen)
            Sleep(static_cast<DWORD>(end - now));
        else
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

TModalWait::TModalWait(TForm& form) noexcept : form_(form), wasEnabled_(IsWindowEnabled(form.Handle()) != FALSE)
{
    g_quitSeen = false;
    form_.BeginWait();
    // Disabled as a message box disables its owner: no click, key or close
    // from the user starts anything new meanwhile.
    EnableWindow(form_.Handle(), FALSE);
}

TModalWait::~TModalWait()
{
    if (wasEnabled_)
        EnableWindow(form_.Handle(), TRUE);
    form_.EndWait();
}
