#pragma once
// Watcher.exe on a folder for the life of the object: another program that
// opens the folder's files as a scanner, a backup agent or a program that
// means harm does (see tests/fixtures/Watcher.cpp for its arguments).
#include <windows.h>

#include <string>

#include "TempFolder.h"

class WatcherProcess {
public:
    // `delay` and `hold`: milliseconds, or ranges "A-B"; `options` as Watcher.exe takes them.
    WatcherProcess(const std::wstring& program, const std::wstring& folder, const std::wstring& delay,
                   const std::wstring& hold, const std::wstring& options = L"");
    ~WatcherProcess();
    WatcherProcess(const WatcherProcess&) = delete;
    WatcherProcess& operator=(const WatcherProcess&) = delete;

    // It watches the folder: files made from now on are seen.
    bool Watching() const { return watching_; }
    DWORD ProcessId() const { return processId_; }

private:
    TempFolder readyFolder_;
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
    bool watching_ = false;
};
