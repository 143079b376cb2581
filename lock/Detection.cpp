#include "Detection.h"

#include "AnsiPath.h"
#include "platform/DateTimeFormat.h"
#include "platform/Exceptions.h"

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
    return services;
}

std::wstring TestFilePath(const std::wstring& folder, const SYSTEMTIME& localTime)
{
    return folder + L"TamrelDetectFile_" + FormatDateTime(L"YYYYMMDDHHMMSSZZZ", localTime);
}

DetectionOutcome RunDetection(const std::wstring& folder, const DetectionServices& services)
{
    std::wstring path = TestFilePath(folder, services.localTime());
    std::optional<std::string> ansi = ExactAnsiPath(path);
    if (!ansi)
        throw Exception(L"Unable to test " + path + L": the lock library cannot be given this path, " +
                        L"which has characters outside the system's code page");
    TestFile file = TestFile::CreateNew(std::move(path), std::move(*ansi));
    file.WriteEntry();
    file.MakeReadOnly();
    services.lockAppend(file.AnsiPath());
    const bool deleted = file.TryDelete();
    return {std::move(file), !deleted};
}
