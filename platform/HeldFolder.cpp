#include "HeldFolder.h"

#include "Ntdll.h"
#include "ReparseTag.h"

namespace {

// NtCreateFile's own values (wdm.h), which winternl.h leaves out.
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileNonDirectoryFile = 0x40, kFileSynchronousIoNonAlert = 0x20, kFileOpenReparsePoint = 0x200000;

using NtCreateFileFunction = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                              LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

}  // namespace

std::shared_ptr<const HeldFolder> HeldFolder::Open(const std::wstring& folder)
{
    // Without delete sharing: renaming or deleting the folder needs DELETE
    // access to it, which no one gets while this is open (CreateFileW,
    // dwShareMode; FILE_RENAME_INFORMATION). The right to add files alone,
    // which the tool needs there: no listing, which a folder that takes
    // files but refuses a listing (a drop box) would deny. Attribute access
    // alone would not do: sharing binds only opens with data or delete
    // access (IoCheckShareAccess), and such a handle keeps no rename out.
    ScopedHandle handle(CreateFileW(folder.c_str(), FILE_ADD_FILE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.Get(), &info))
        return nullptr;
    // A link or junction opened as itself: its own entry, not the folder
    // behind it. A folder in OneDrive is a reparse point too, of a tag that
    // stands for no other name: the folder itself.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsLinkItself(handle.Get(), info.dwFileAttributes)) {
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    return std::shared_ptr<const HeldFolder>(new HeldFolder(folder, std::move(handle)));
}

namespace {

constexpr ULONG kFileOpen = 1;

// NtCreateFile relative to `folder` with `disposition`, as CreateFileW would
// open a plain file there, following no link.
ScopedHandle CreateRelative(HANDLE folder, const std::wstring& name, DWORD access, DWORD share, ULONG disposition)
{
    static const auto create = ProcAddress<NtCreateFileFunction>(Ntdll(), "NtCreateFile");
    if (!create) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return ScopedHandle();
    }
    UNICODE_STRING objectName{};
    objectName.Buffer = const_cast<wchar_t*>(name.c_str());
    objectName.Length = objectName.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes{};
    // Case as the Win32 functions take names.
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = nullptr;
    // What CreateFileW adds to GENERIC_READ and to a handle for ordinary,
    // synchronous use.
    const NTSTATUS status = create(&file, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, share, disposition,
                                   kFileNonDirectoryFile | kFileSynchronousIoNonAlert | kFileOpenReparsePoint,
                                   nullptr, 0);
    if (status < 0) {
        SetLastError(HeldFolder::CreateErrorOf(status));
        return ScopedHandle();
    }
    return ScopedHandle(file);
}

}  // namespace

ScopedHandle HeldFolder::CreateNewFile(const std::wstring& name, DWORD access, DWORD share) const
{
    // FILE_CREATE takes nothing that exists.
    return CreateRelative(handle_.Get(), name, access, share, kFileCreate);
}

ScopedHandle HeldFolder::OpenFile(const std::wstring& name, DWORD access, DWORD share) const
{
    return CreateRelative(handle_.Get(), name, access, share, kFileOpen);
}

DWORD HeldFolder::CreateErrorOf(LONG status) noexcept
{
    constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);
    if (status == kStatusDeletePending)
        return ERROR_DELETE_PENDING;
    static const auto toError = ProcAddress<StatusToErrorFunction>(Ntdll(), "RtlNtStatusToDosError");
    return toError ? toError(status) : ERROR_GEN_FAILURE;
}
