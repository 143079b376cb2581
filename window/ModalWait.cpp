#include "ModalWait.h"

#include "Forms.h"

namespace {

bool g_quitSeen = false;
TModalWait* g_wait = nullptr;

}  // namespace

void DispatchMessagesFor(DWORD milliseconds) noexcept
{
    if (g_wait)
        g_wait->Disable();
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

TModalWait::TModalWait(TForm& form) noexcept : form_(form)
{
    g_quitSeen = false;
    g_wait = this;
    form_.BeginWait();
}

void TModalWait::Disable() noexcept
{
    if (disabled_)
        return;
    disabled_ = true;
    // Disabled as a message box disables its owner, once the step first
    // waits: no click, key or close from the user starts anything new
    // meanwhile, and a step that never waits costs nothing.
    wasEnabled_ = IsWindowEnabled(form_.Handle()) != FALSE;
    EnableWindow(form_.Handle(), FALSE);
}

TModalWait::~TModalWait()
{
    if (disabled_ && wasEnabled_)
        EnableWindow(form_.Handle(), TRUE);
    g_wait = nullptr;
    form_.EndWait();
}
