#include "ProgramFolder.h"

#include <windows.h>

#include "platform/LibrarySearch.h"

std::wstring ProgramFolder() { return ProgramFolderPath(); }

bool LockLibraryInSystemFolder()
{
    const std::wstring system = SystemFolderPath();
    return !system.empty() && GetFileAttributesW((system + L"Vostrin.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WindowsBuildAtLeast(unsigned long build)
{
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const auto get = reinterpret_cast<GetVersion>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    return get && get(&version) == 0 && (version.dwMajorVersion > 10 || (version.dwMajorVersion == 10 && version.dwBuildNumber >= build));
}
