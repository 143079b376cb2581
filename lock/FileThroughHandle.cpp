#include "FileThroughHandle.h"

#include "platform/ProcAddress.h"

namespace {

// The file at a path, opened for deletion and proven to be the expected
// one, with read-only cleared; `outcome` is Deleted when all of that worked.
struct DeleteReach {
    ScopedHandle file;
    ScopedHandle attributesHandle;  // opened now, as `attrib -r` opens it
    DWORD attributes = INVALID_FILE_ATTRIBUTES;  // as they were, to put back
    DeleteOutcome outcome = DeleteOutcome::Refused;
};

// The file at `path` opened for deletion, if it is the file `id`: Deleted
// then, else why not. Refused for sharing, it is tried again until `watch`.
DeleteOutcome OpenForDeletion(const std::wstring& path, const FileId& id, ScopedHandle& file,
                              const FineDeadline& watch)
{
    const auto tried = [&] {
        const DWORD error = GetLastError();
        watch.Tried(!file && error == ERROR_SHARING_VIOLATION);
        SetLastError(error);
    };
    file = OpenAtPath(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    tried();
    while (!file && GetLastError() == ERROR_SHARING_VIOLATION && !watch.Passed()) {
        SwitchToThread();
        file = OpenAtPath(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
        tried();
    }
    if (!file)
        return FailedOpenOutcome();
    return FileIdOf(file.Get()) == id ? DeleteOutcome::Deleted : DeleteOutcome::NotThisFile;
}

// `open` with the access to change attributes, or to read them alone where
// the system refuses attribute-write access to a read-only file at the open
// (Wine as an ordinary user), through which that system still changes them.
template <typename Open>
ScopedHandle WithAttributeAccess(const Open& open)
{
    ScopedHandle file(open(FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    if (!file && GetLastError() == ERROR_ACCESS_DENIED)
        file = ScopedHandle(open(FILE_READ_ATTRIBUTES));
    return file;
}

// OpenForAttributes, of the file that `file` has open.
ScopedHandle ReopenForAttributes(HANDLE file)
{
    return WithAttributeAccess([file](DWORD access) { return ReOpenFile(file, access, kShareAll, 0); });
}

// Read-only is cleared through a handle opened at the attempt, as a user's
// `attrib -r` before `del` opens one, not through one the tool has held since
// before the lock: a lock that refuses such an open, or the change through
// it, refuses the user's delete, and so it refuses the tool's.
DeleteReach Reach(const std::wstring& path, const FileId& id, const FineDeadline& watch)
{
    DeleteReach reach;
    reach.outcome = OpenForDeletion(path, id, reach.file, watch);
    if (reach.outcome != DeleteOutcome::Deleted)
        return reach;
    reach.outcome = DeleteOutcome::Refused;
    // A new open of the file just proven, not of its name: nothing to prove again.
    reach.attributesHandle = ReopenForAttributes(reach.file.Get());
    if (!reach.attributesHandle)
        return reach;
    reach.attributes = AttributesOf(reach.attributesHandle.Get());
    if (reach.attributes == INVALID_FILE_ATTRIBUTES)
        return reach;
    if ((reach.attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        !SetAttributesOf(reach.attributesHandle.Get(), reach.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return reach;
    reach.outcome = DeleteOutcome::Deleted;
    return reach;
}

void PutBack(const DeleteReach& reach)
{
    if (reach.attributesHandle && reach.attributes != INVALID_FILE_ATTRIBUTES &&
        (reach.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        const DWORD error = GetLastError();
        SetAttributesOf(reach.attributesHandle.Get(), reach.attributes);
        SetLastError(error);
    }
}

}  // namespace

ScopedHandle OpenAtPath(const std::wstring& path, DWORD access, DWORD share)
{
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder does not open as a file.
    return ScopedHandle(
        CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

DeleteOutcome FailedOpenOutcome()
{
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeleteOutcome::Missing
                                                                          : DeleteOutcome::Refused;
}

bool NameStands(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

ScopedHandle OpenForAttributes(const std::wstring& path)
{
    return WithAttributeAccess([&path](DWORD access) { return OpenAtPath(path, access, kShareAll); });
}

std::optional<FileId> FileIdOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

DWORD AttributesOf(HANDLE file)
{
    // The basic information alone: no volume query.
    FILE_BASIC_INFO basic{};
    return GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ? basic.FileAttributes
                                                                                   : INVALID_FILE_ATTRIBUTES;
}

bool SetAttributesOf(HANDLE file, DWORD attributes)
{
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    // Zero would mean "unchanged"; no attribute at all is NORMAL.
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool DeleteFileAsksExtendedDisposition() noexcept
{
    // The version as it is: GetVersionExW answers 6.2 to a program whose
    // manifest names no Windows 10.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    static const bool asks = [] {
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        const auto get = ProcAddress<GetVersion>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
        return get && get(&version) == 0 &&
               DeleteFileAsksExtendedDispositionOn(version.dwMajorVersion, version.dwBuildNumber);
    }();
    return asks;
}

bool DeleteFileAsksExtendedDispositionOn(DWORD majorVersion, DWORD buildNumber) noexcept
{
    // Windows 10 version 1903.
    return majorVersion >= 10 && buildNumber >= 18362;
}

bool MarkForDeletion(HANDLE file, const SetFileInformation& set, bool extendedFirst)
{
    if (extendedFirst) {
        // No FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE: read-only is the caller's to clear.
        FileDispositionInfoExtended extended{kDispositionDelete | kDispositionPosixSemantics};
        if (set(file, kFileDispositionInfoEx, &extended, sizeof extended))
            return true;
        // Only a refusal of the delete itself is its answer: access denied
        // (read-only, the access list, a lock), a sharing violation or a lock
        // violation. Every other error says that the class or POSIX semantics
        // are unknown there, however the volume spells it (87, 50 and 1 from
        // Windows' own file systems, 124 from many non-Windows file servers),
        // and the classic disposition answers instead.
        const DWORD error = GetLastError();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return false;
    }
    FILE_DISPOSITION_INFO classic{TRUE};
    return set(file, FileDispositionInfo, &classic, sizeof classic) != FALSE;
}

DeleteOutcome DeleteIfSameFile(const std::wstring& path, ScopedHandle& identity, const FileId& id,
                               const FineDeadline& watch)
{
    DeleteReach reach = Reach(path, id, watch);
    if (reach.outcome != DeleteOutcome::Deleted) {
        PutBack(reach);
        return reach.outcome;
    }
    if (MarkForDeletion(reach.file.Get())) {
        // Every handle but the marking one goes first: that one is the file's last.
        reach.attributesHandle.Reset();
        identity.Reset();
        return DeleteOutcome::Deleted;
    }
    PutBack(reach);
    return DeleteOutcome::Refused;
}

DeleteOutcome ReachForDelete(const std::wstring& path, const FileId& id, const FineDeadline& watch)
{
    ScopedHandle file;
    return OpenForDeletion(path, id, file, watch);
}
