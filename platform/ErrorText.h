#pragma once
// The text of an error that escaped: the error box's, and the check's line.
#include <exception>
#include <optional>
#include <string>

// A full stop is added when the message ends in a character whose code is
// above that of "." (46): letters and digits, but also "?" or ")"; a message
// that ends in "." or below keeps its end, and an empty message stays empty.
std::wstring ErrorBoxText(const std::wstring& message);

// The message of any error, ready to show; nothing for the silent EAbort.
std::optional<std::wstring> ErrorTextOf(std::exception_ptr error) noexcept;
