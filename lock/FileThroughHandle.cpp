#include "FileThroughHandle.h"

ScopedHandle OpenAtPath(const std::wstring& path, DWORD access, DWORD share)
{
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder does not open as a file.
    return ScopedHandle(
        CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool SameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

DWORD AttributesOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(file, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

bool SetAttributesOf(HANDLE file, DWORD attributes)
{
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    // Zero would mean "unchanged"; no attribute at all is NORMAL.
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

DeleteOutcome DeleteIfSameFile(const std::wstring& path, HANDLE identity)
{
    ScopedHandle file = OpenAtPath(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeleteOutcome::Missing
                                                                              : DeleteOutcome::Refused;
    }
    if (!SameFile(file.Get(), identity))
        return DeleteOutcome::NotThisFile;
    const DWORD attributes = AttributesOf(file.Get());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
        SetAttributesOf(file.Get(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition))
        return DeleteOutcome::Deleted;
    if (readOnly)
        SetAttributesOf(file.Get(), attributes);
    return DeleteOutcome::Refused;
}
