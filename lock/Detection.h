#pragma once
// The detection: one fresh test file, put under the lock, offered for
// deletion; the lock works when the delete is refused. No user interface:
// each front end presents the outcome its own way.
#include <windows.h>

#include <functional>
#include <string>

#include "VostrinApi.h"
#include "TestFile.h"

inline constexpr wchar_t kVerdictWorks[] = L"Tamrel works properly";
inline constexpr wchar_t kVerdictNotWorking[] = L"Tamrel is not working properly";

// What a detection and the clean-up use outside the file system; tests
// replace parts of it. The lock functions receive the exact ANSI bytes.
struct DetectionServices {
    std::function<SYSTEMTIME()> localTime;
    std::function<void(const std::string& ansiPath)> lockAppend;
    std::function<void(const std::string& ansiPath)> lockRemove;

    // The local clock and the given lock library.
    static DetectionServices For(const LockLibrary& lock);
};

// Folder (ending in a backslash) + "TamrelDetectFile_" + 17-digit local timestamp.
std::wstring TestFilePath(const std::wstring& folder, const SYSTEMTIME& localTime);

struct DetectionOutcome {
    TestFile file;  // to be recorded for the clean-up, whatever the verdict
    bool lockWorks;

    const wchar_t* Verdict() const noexcept { return lockWorks ? kVerdictWorks : kVerdictNotWorking; }
};

// One detection in `folder`, which ends in a backslash. Throws Exception
// before anything is written when the path has no exact ANSI form, and
// EIniFileException "Unable to write to <path>" when the file cannot be
// created fresh and written; the lock is then never called.
DetectionOutcome RunDetection(const std::wstring& folder, const DetectionServices& services);
