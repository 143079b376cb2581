#pragma once
// A function of a loaded module, typed; null when the module or the function is missing.
#include <windows.h>

template <class Function>
Function ProcAddress(HMODULE module, const char* name) noexcept
{
    FARPROC found = module ? GetProcAddress(module, name) : nullptr;
    // Through a plain function pointer: FARPROC converts to no other type directly.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}
