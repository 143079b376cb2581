#include "Detection.h"

#include "AnsiPath.h"
#include "platform/DateTimeFormat.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

DetectionServices DetectionServices::For(const LockLibrary& lock)
{
    DetectionServices services;
    services.localTime = [] {
        SYSTEMTIME now;
        GetLocalTime(&now);
        return now;
    };
    services.lockAppend = [append = lock.append](const std::string& path) { append(path.c_str()); };
    services.lockRemove = [remove = lock.remove](const std::string& path) { remove(path.c_str()); };
    services.fileSteps = TestFileSteps::Platform();
    return services;
}

std::wstring TestFilePath(const std::wstring& folder, const SYSTEMTIME& localTime)
{
    return folder + L"TamrelDetectFile_" + FormatDateTime(L"YYYYMMDDHHMMSSZZZ", localTime);
}

namespace {

// Names tried when the one of this moment is taken (another check started
// in the same clock step): each a later moment of the clock.
constexpr int kNameAttempts = 5;

bool SameMoment(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// The clock's next reading after `then`, waiting a tenth of a second at most
// (a clock that stands still gives `then` back).
SYSTEMTIME NextMoment(const DetectionServices& services, const SYSTEMTIME& then)
{
    SYSTEMTIME now = services.localTime();
    for (int wait = 0; wait < 100 && SameMoment(now, then); ++wait) {
        Sleep(1);
        now = services.localTime();
    }
    return now;
}

// The test file of the moment `now` in `folder`, created fresh; when its
// name is taken, the next moment's, a few times.
TestFile CreateTestFile(const std::wstring& folder, SYSTEMTIME now, const DetectionServices& services)
{
    for (int attempt = 1;; ++attempt) {
        std::wstring path = TestFilePath(folder, now);
        // The INI writer takes no longer path, and what it makes of one is not ours to clean up.
        if (path.size() >= MAX_PATH)
            throw Exception(L"Unable to test " + path + L": the test file's path is longer than " +
                            IntToStr(MAX_PATH - 1) + L" characters");
        std::optional<std::string> ansi = ExactAnsiPath(path);
        if (!ansi)
            throw Exception(L"Unable to test " + path + L": the lock library cannot be given this path, " +
                            L"which has characters outside the system's code page");
        bool nameTaken = false;
        try {
            return TestFile::CreateNew(std::move(path), std::move(*ansi), &nameTaken);
        } catch (const EIniFileException&) {
            if (!nameTaken || attempt == kNameAttempts)
                throw;
        }
        now = NextMoment(services, now);
    }
}

}  // namespace

DetectionOutcome RunDetection(const FolderLookup& folder, const DetectionServices& services, const KeepTestFile& keep)
{
    // The name's time is the click's, not the lookup's.
    const SYSTEMTIME now = services.localTime();
    TestFile file = CreateTestFile(folder(), now, services);
    try {
        file.WriteEntry(services.fileSteps);
        file.MakeReadOnly(services.fileSteps);
        file.ProveDeletable();
    } catch (...) {
        file.Remove();
        if (file.Held())
            keep(std::move(file));
        throw;
    }
    services.lockAppend(file.AnsiPath());
    file.MarkLocked();
    const DeleteOutcome deleted = file.TryDelete();
    DetectionOutcome outcome{file.Path(), deleted == DeleteOutcome::Refused};
    // Kept whatever came of it: the clean-up takes the path out of the lock.
    keep(std::move(file));
    // A file that is no longer at its path was not offered for deletion, and
    // one whose delete did not happen was not deleted: neither proves
    // anything about the lock.
    if (deleted == DeleteOutcome::Missing || deleted == DeleteOutcome::NotThisFile)
        throw Exception(L"Unable to test " + outcome.path + L": the test file was taken away from its path while " +
                        L"it was under the lock");
    if (deleted == DeleteOutcome::Lingers)
        throw Exception(L"Unable to test " + outcome.path + L": the system reported the test file deleted, but it " +
                        L"is still there (the folder may refuse deletions)");
    return outcome;
}
