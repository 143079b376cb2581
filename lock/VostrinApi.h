#pragma once
// Binding to the lock library Vostrin.dll, imported statically by name.
#include <string>
#include <string_view>

extern "C" {
// Puts the file at the NUL-terminated ANSI path under the lock.
__declspec(dllimport) void __stdcall VsAppend(const char* path);
// Takes the path out of the lock again.
__declspec(dllimport) void __stdcall VsRemove(const char* path);
}

// The path in the system's ANSI code page; characters the code page lacks
// become its default character.
std::string ToAnsiPath(std::wstring_view path);

void LockAppend(const std::wstring& path);
void LockRemove(const std::wstring& path);
