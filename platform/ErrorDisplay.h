#pragma once
// How an error that escapes a handler is shown: the text of the error box
// (also the check's line), the box itself, and the guard that stops errors
// at the window procedure.
#include <windows.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>

// A full stop is added when the message ends in a character whose code is
// above that of "." (46): letters and digits, but also "?" or ")"; a message
// that ends in "." or below keeps its end, and an empty message stays empty.
std::wstring ErrorBoxText(const std::wstring& message);

// The message of any error, ready to show; nothing for the silent EAbort.
std::optional<std::wstring> ErrorTextOf(std::exception_ptr error) noexcept;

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
