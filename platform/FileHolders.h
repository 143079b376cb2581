#pragma once
// The other programs that have a file open, as the system's Restart Manager
// tells them (the service an installer asks before it replaces a file).
#include <string>
#include <vector>

// Each program other than this process that holds `path` open, by its name
// ("Scanner (1234)"); empty when none does or the system cannot tell.
std::vector<std::wstring> OtherProgramsHolding(const std::wstring& path);
