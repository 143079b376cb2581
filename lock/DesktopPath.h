#pragma once
#include <string>

#include "platform/SysUtils.h"  // WithTrailingBackslash

// The current user's desktop directory, ending in a backslash. Throws when the
// system cannot name an existing desktop folder, so that nothing is ever
// written to the root of the current drive.
std::wstring GetDesktopPath();
