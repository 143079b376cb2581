/*
 * Tests whether the lock holds by trying to delete a file just handed to it: a refused delete
 * means it works, a successful one that it does not. RunDetection writes the file, makes it
 * read-only, locks it and attempts the delete, then adds the path to the caller's list.
 * CleanUpTestFiles later walks that list. Clock, desktop, lock and message box are reached through
 * LockTestServices, while file calls go straight to Windows.
 */
#include "LockTest.h"

#include "DesktopPath.h"
#include "VostrinApi.h"
#include "platform/DateTimeFormat.h"
#include "platform/IniFile.h"

namespace {

void ClearReadOnly(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    const DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    // A file that was read-only and nothing else leaves 0 here, so FILE_ATTRIBUTE_NORMAL stands
    // for "no attributes".
    SetFileAttributesW(path.c_str(), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL);
}

// A read-only file refuses every delete, locked or not, so the attribute is
// lifted for the attempt alone and put back on a file that survives it.
bool TryDeleteReadOnlyFile(const std::wstring& path)
{
    ClearReadOnly(path);
    const bool deleted = DeleteFileW(path.c_str()) != FALSE;
    if (!deleted)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    return deleted;
}

}  // namespace

LockTestServices LockTestServices::System()
{
    LockTestServices services;
    services.localTime = [] {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return now;
    };
    services.desktopPath = GetDesktopPath;
    services.lockAppend = LockAppend;
    services.lockRemove = LockRemove;
    services.showVerdict = [](HWND owner, const std::wstring& text, const std::wstring& caption) {
        MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    };
    return services;
}

std::wstring TestFilePath(const std::wstring& desktopDirectory, const SYSTEMTIME& localTime)
{
    // No separator is added, so the directory must already end in one.
    return desktopDirectory + L"TamrelDetectFile_" + FormatDateTime(L"YYYYMMDDHHMMSSZZZ", localTime);
}

void RunDetection(HWND owner, const std::wstring& title, std::unique_ptr<TStringList>& testFiles,
                  const LockTestServices& services)
{
    const SYSTEMTIME now = services.localTime();
    const std::wstring path = TestFilePath(services.desktopPath(), now);
    {
        // The inner scope destroys the writer before the file turns read-only and is locked.
        TIniFile ini(path);
        ini.WriteString(L"test", L"test", L"test");
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    services.lockAppend(path);
    const bool deleted = TryDeleteReadOnlyFile(path);
    services.showVerdict(owner, deleted ? kVerdictNotWorking : kVerdictWorks, title);
    if (!testFiles)
        testFiles = std::make_unique<TStringList>();
    // Recorded whatever the verdict; for a path already deleted, ClearReadOnly returns early and
    // the later delete finds nothing.
    testFiles->Add(path);
}

void CleanUpTestFiles(const TStringList* testFiles, const LockTestServices& services)
{
    if (!testFiles)
        return;
    const int count = testFiles->Count();
    for (int i = 0; i < count; ++i) {
        const std::wstring& path = testFiles->Strings(i);
        // Unlocking comes first, since a lock still in force could refuse the two steps after it.
        services.lockRemove(path);
        ClearReadOnly(path);
        DeleteFileW(path.c_str());
    }
}
