#pragma once
// The one spelling of a folder or file that the system itself gives, so that
// every run names one file the same way however the path was typed.
#include <windows.h>

#include <functional>
#include <string>

// The full path of `path`, a relative one taken from the current folder;
// empty when it has none.
std::wstring FullPath(const std::wstring& path);

// The system's own spelling of the open file's or folder's full path: links,
// junctions and mapped drives resolved, long names, without the "\\?\"
// prefix. Empty when it cannot say.
std::wstring FinalPathOf(HANDLE file);

// An existing folder's final path, ending in a backslash; empty when the
// folder cannot be opened or the system cannot name it. `finalPathOf`
// names the open folder (FinalPathOf unless a test says otherwise).
std::wstring FinalFolderPath(const std::wstring& folder,
                             const std::function<std::wstring(HANDLE)>& finalPathOf = FinalPathOf);

// An existing folder in that one spelling, ending in a backslash. Where the
// system cannot give a final path, the full path with each name in its long
// form and "." and ".." and doubled backslashes gone. Empty when the folder
// cannot be found.
std::wstring NormalFolderPath(const std::wstring& folder);
