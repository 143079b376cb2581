#pragma once
#include <string>

// The directory with exactly one trailing backslash added when it has none.
std::wstring WithTrailingBackslash(std::wstring directory);

// The current user's desktop directory, ending in a backslash. Throws when the
// system cannot name an existing desktop folder, so that nothing is ever
// written to the root of the current drive.
std::wstring GetDesktopPath();
