#pragma once
#include <string>

// The folder of the running program, ending in a backslash.
std::wstring ProgramFolder();
