#pragma once
// The lock test: one detection per call, and the clean-up of every test file
// that the run recorded.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/StringList.h"

inline constexpr wchar_t kVerdictWorks[] = L"Tamrel works properly";
inline constexpr wchar_t kVerdictNotWorking[] = L"Tamrel is not working properly";

// What a detection touches outside the file system; tests replace parts of it.
struct LockTestServices {
    std::function<SYSTEMTIME()> localTime;
    std::function<std::wstring()> desktopPath;
    std::function<void(const std::wstring& path)> lockAppend;
    std::function<void(const std::wstring& path)> lockRemove;
    std::function<void(HWND owner, const std::wstring& text, const std::wstring& caption)> showVerdict;

    // The local clock, the user's desktop, Vostrin.dll and a system message box.
    static LockTestServices System();
};

// Desktop directory + "TamrelDetectFile_" + 17-digit local timestamp.
std::wstring TestFilePath(const std::wstring& desktopDirectory, const SYSTEMTIME& localTime);

// Writes a test file, locks it, tries to delete it, shows the verdict in a box
// owned by `owner` and captioned `title`, then records the path in `testFiles`
// (created on first use). A refused write throws before anything is locked.
void RunDetection(HWND owner, const std::wstring& title, std::unique_ptr<TStringList>& testFiles,
                  const LockTestServices& services);

// For each recorded path in order: unlock, clear read-only, delete.
void CleanUpTestFiles(const TStringList* testFiles, const LockTestServices& services);
