#include <windows.h>

#include <string>

#include "VostrinApi.h"
#include "platform/Exceptions.h"
#include "platform/LibrarySearch.h"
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

// The program's folder, then the system folder, and no other.
HMODULE LoadFromTheTwoFolders(bool searchFlags)
{
    if (searchFlags)
        return LoadLibraryExW(L"Vostrin.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the flags: by full path, never by a bare name, which the
    // system would look for in the current folder too.
    for (const std::wstring& folder : {ProgramFolderPath(), SystemFolderPath()}) {
        if (folder.empty())
            continue;
        if (HMODULE library = LoadLibraryExW((folder + L"Vostrin.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return library;
    }
    return nullptr;
}

}  // namespace

LockLibrary LoadLockLibrary() { return LoadLockLibrary(LibrarySearchFlagsAvailable()); }

LockLibrary LoadLockLibrary(bool searchFlags)
{
    HMODULE library = LoadFromTheTwoFolders(searchFlags);
    if (!library)
        throw Exception(L"Unable to load the lock library Vostrin.dll");
    // Loaded for the rest of the process, as the system loader would keep it.
    return {Export<decltype(&VsAppend)>(library, "VsAppend", L"VsAppend"),
            Export<decltype(&VsRemove)>(library, "VsRemove", L"VsRemove"), library};
}
