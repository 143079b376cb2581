#include "FileHolders.h"

#include <windows.h>

#include <restartmanager.h>

#include "LibrarySearch.h"
#include "ProcAddress.h"
#include "SysUtils.h"

namespace {

// Loaded only when asked: most runs never need it, and every import costs each start.
HMODULE RestartManager()
{
    static const HMODULE module = [] {
        if (LibrarySearchFlagsAvailable())
            return LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        const std::wstring system = SystemFolderPath();
        return system.empty() ? nullptr : LoadLibraryW((system + L"rstrtmgr.dll").c_str());
    }();
    return module;
}

}  // namespace

std::vector<std::wstring> OtherProgramsHolding(const std::wstring& path)
{
    const HMODULE module = RestartManager();
    const auto start = ProcAddress<decltype(&RmStartSession)>(module, "RmStartSession");
    const auto registerFiles = ProcAddress<decltype(&RmRegisterResources)>(module, "RmRegisterResources");
    const auto list = ProcAddress<decltype(&RmGetList)>(module, "RmGetList");
    const auto end = ProcAddress<decltype(&RmEndSession)>(module, "RmEndSession");
    std::vector<std::wstring> programs;
    if (!start || !registerFiles || !list || !end)
        return programs;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (start(&session, 0, key) != ERROR_SUCCESS)
        return programs;
    LPCWSTR files[] = {path.c_str()};
    std::vector<RM_PROCESS_INFO> found;
    if (registerFiles(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // The list may grow between the two calls: a few tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            UINT needed = 0, count = static_cast<UINT>(found.size());
            DWORD reasons = 0;
            const DWORD result = list(session, &needed, &count, found.empty() ? nullptr : found.data(), &reasons);
            if (result == ERROR_SUCCESS) {
                found.resize(count);
                break;
            }
            found.clear();
            if (result != ERROR_MORE_DATA)
                break;
            found.resize(needed);
        }
    }
    end(session);
    const DWORD self = GetCurrentProcessId();
    for (const RM_PROCESS_INFO& process : found) {
        if (process.Process.dwProcessId == self)
            continue;
        programs.push_back(std::wstring(process.strAppName) + L" (" + IntToStr(process.Process.dwProcessId) + L")");
    }
    return programs;
}
