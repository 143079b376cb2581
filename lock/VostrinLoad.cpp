#include <windows.h>

#include "VostrinApi.h"
#include "platform/Exceptions.h"
#include "platform/ProcAddress.h"

namespace {

template <class Function>
Function Export(HMODULE library, const char* name, const wchar_t* wideName)
{
    const Function found = ProcAddress<Function>(library, name);
    if (!found)
        throw Exception(std::wstring(L"The lock library Vostrin.dll has no function ") + wideName);
    return found;
}

}  // namespace

LockLibrary LoadLockLibrary()
{
    HMODULE library =
        LoadLibraryExW(L"Vostrin.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library)
        throw Exception(L"Unable to load the lock library Vostrin.dll");
    // Loaded for the rest of the process, as the system loader would keep it.
    return {Export<decltype(&VsAppend)>(library, "VsAppend", L"VsAppend"),
            Export<decltype(&VsRemove)>(library, "VsRemove", L"VsRemove")};
}
