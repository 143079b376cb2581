/*
 * Hooks window activation on the thread that creates the watcher, records each dialog as it
 * becomes active and answers it with OK. The hook procedure receives no object, so it finds the
 * watcher through current_, which allows one watcher at a time.
 */
#include "BoxWatcher.h"

BoxWatcher* BoxWatcher::current_ = nullptr;

BoxWatcher::BoxWatcher() : hook_(SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId())) { current_ = this; }

BoxWatcher::~BoxWatcher()
{
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
}

LRESULT CALLBACK BoxWatcher::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE && current_) {
        const HWND hwnd = reinterpret_cast<HWND>(wParam);
        wchar_t className[32] = {};
        GetClassNameW(hwnd, className, 32);
        if (std::wstring(className) == L"#32770") {
            wchar_t caption[256] = {}, text[1024] = {};
            GetWindowTextW(hwnd, caption, 256);
            GetDlgItemTextW(hwnd, 0xFFFF, text, 1024);
            current_->boxes_.push_back({caption, text, GetWindow(hwnd, GW_OWNER)});
            // Posted, not sent, so that the activation finishes before the box closes.
            PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
