#include "WatcherProcess.h"

WatcherProcess::WatcherProcess(const std::wstring& program, const std::wstring& folder, const std::wstring& delay,
                               const std::wstring& hold, const std::wstring& options)
{
    // Made once it watches: a file, as named objects come and go under this Wine.
    const std::wstring ready = readyFolder_.Path() + L"watching";
    std::wstring command = L"\"" + program + L"\" \"" + folder + L".\" " + delay + L" " + hold + L" \"" + ready + L"\"" +
                           (options.empty() ? L"" : L" " + options);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    // Bounded: a watcher that ends or never gets ready fails the test that needs it.
    for (const ULONGLONG until = GetTickCount64() + 20000; GetTickCount64() < until;) {
        if (GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES) {
            watching_ = true;
            return;
        }
        if (WaitForSingleObject(process_, 10) == WAIT_OBJECT_0)
            return;
    }
}

WatcherProcess::~WatcherProcess()
{
    if (!process_)
        return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 20000);
    CloseHandle(process_);
}
