#pragma once
// How an error that escapes a handler is shown: the error box, and the guard
// that stops errors at the window procedure.
#include <exception>
#include <string>
#include <utility>

// The default error handler's display: the error box, owned by the active
// window, with the error (stop) icon and one OK button. EAbort shows nothing.
void ShowErrorBox(std::exception_ptr error, const std::wstring& caption) noexcept;

// Runs `f`; whatever it throws goes to `handle` (an exception_ptr taker).
// True when `f` returned normally.
template <class F, class Handler>
bool Guarded(F&& f, Handler&& handle) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        handle(std::current_exception());
        return false;
    }
}
