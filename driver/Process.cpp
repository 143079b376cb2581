#include "Driver.h"

#include <shlobj.h>

#include "platform/FolderPath.h"
#include "platform/SysUtils.h"


namespace driver {

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit,
             std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Sleep(static_cast<DWORD>(interval.count()));
    }
}

ToolProcess::ToolProcess(const std::wstring& exe, const std::wstring& workingDirectory)
{
    const std::wstring folder = workingDirectory.empty() ? exe.substr(0, exe.find_last_of(L'\\')) : workingDirectory;
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                       &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
}

ToolProcess::~ToolProcess()
{
    if (!process_)
        return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

bool ToolProcess::WaitForExit(std::chrono::milliseconds limit) const
{
    return process_ && WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

DWORD ToolProcess::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_, &code);
    return code;
}

HWND ToolProcess::FindWindowOfClass(const wchar_t* className) const
{
    for (HWND hwnd : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == id_ && IsWindowVisible(hwnd) && ClassName(hwnd) == className)
            return hwnd;
    }
    return nullptr;
}

HWND ToolProcess::WaitForMainWindow(std::chrono::milliseconds limit, const wchar_t* className,
                                    std::chrono::milliseconds interval) const
{
    HWND main = nullptr;
    WaitFor(
        [&] {
            main = FindWindowOfClass(className);
            const HWND focus = main ? FocusOf(main) : nullptr;
            return focus && (focus == main || IsChild(main, focus));
        },
        limit, interval);
    return main;
}

std::wstring DesktopDirectory()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, FALSE);
    // Under Wine the desktop is a link into the host's home, which its final path names.
    const std::wstring final = FinalFolderPath(buffer);
    return final.empty() ? WithTrailingBackslash(buffer) : final;
}

std::vector<std::wstring> DesktopToolFiles()
{
    std::vector<std::wstring> names;
    for (const wchar_t* pattern : {L"TamrelDetectFile_*", L"TamrelDetectCtrl_*"}) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((DesktopDirectory() + pattern).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return names;
}

}  // namespace driver
