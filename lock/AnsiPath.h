#pragma once
// The form in which a path reaches the lock library.
#include <optional>
#include <string>
#include <string_view>

// The path in the system's ANSI code page, when every character has an exact
// form there. Look-alikes (a full-width backslash for "\") and the code
// page's default character would hand the lock another path than the file's,
// so such a path has no ANSI form at all: nullopt.
std::optional<std::string> ExactAnsiPath(std::wstring_view path);
