#pragma once
// The lock library's interface as Vostrin.dll exports it: two stdcall
// functions, undecorated, each taking a NUL-terminated path in the system's
// ANSI code page. No result is read. The stand-in library is compiled against
// this same declaration, with VOSTRIN_API defined empty.
#ifndef VOSTRIN_API
#define VOSTRIN_API __declspec(dllimport)
#endif

extern "C" {
// Puts the file at `path` under the lock.
VOSTRIN_API void __stdcall VsAppend(const char* path);
// Takes `path` out of the lock again.
VOSTRIN_API void __stdcall VsRemove(const char* path);
}
