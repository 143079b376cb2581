#include "FileHandles.h"

#include <algorithm>

#include "Handle.h"
#include "Ntdll.h"

namespace {

constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kFileInternalInformation = 6;
constexpr ULONG kFileFsVolumeInformation = 1;
// The access that takes part in sharing: an open with none of it (attributes
// alone, synchronize) refuses no one's delete.
constexpr ACCESS_MASK kSharingAccess = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_EXECUTE | DELETE;

// SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX, in this process's pointer size.
struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
struct HandleList {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

using QuerySystemInformation = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);

// The list, in a buffer kept from call to call (it holds every handle of
// the system: a fresh one each time would cost more than the question).
const HandleList* ReadList()
{
    static const auto query = ProcAddress<QuerySystemInformation>(Ntdll(), "NtQuerySystemInformation");
    static std::vector<ULONG_PTR> buffer(16384);
    if (!query)
        return nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
        const LONG status = query(kSystemExtendedHandleInformation, buffer.data(), size, &needed);
        if (status == kStatusInfoLengthMismatch) {
            // Handles come and go between two calls: room to spare.
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed / sizeof(ULONG_PTR) + 4096));
            continue;
        }
        if (status < 0)
            return nullptr;
        const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
        const size_t room = (size - offsetof(HandleList, entries)) / sizeof(HandleEntry);
        return list->count <= room ? list : nullptr;
    }
    return nullptr;
}

std::optional<ULONGLONG> IndexOf(HANDLE file)
{
    const NtFileQuery query = QueryInformationFileCall();
    LARGE_INTEGER index{};
    IO_STATUS_BLOCK io{};
    if (!query || query(file, &io, &index, sizeof index, kFileInternalInformation) < 0)
        return std::nullopt;
    return static_cast<ULONGLONG>(index.QuadPart);
}

// FILE_FS_VOLUME_INFORMATION up to its serial number.
std::optional<ULONG> VolumeOf(HANDLE file)
{
    const NtFileQuery query = QueryVolumeInformationFileCall();
    struct {
        LARGE_INTEGER creationTime;
        ULONG serialNumber;
        ULONG labelLength;
        BOOLEAN supportsObjects;
        WCHAR label[64];
    } info{};
    IO_STATUS_BLOCK io{};
    // A buffer too small for the label still carries the serial (STATUS_BUFFER_OVERFLOW, not an error).
    const LONG status = query ? query(file, &io, &info, sizeof info, kFileFsVolumeInformation) : -1;
    if (status < 0)
        return std::nullopt;
    return info.serialNumber;
}

// The file asked about: its index, and its volume's serial once asked (a
// round trip to the volume manager on some systems: only for a handle whose
// index matches).
class Target {
public:
    Target(HANDLE file, ULONGLONG index) : file_(file), index_(index) {}
    // Whether `other`, a handle to a disk file, refers to the same file.
    bool Same(HANDLE other)
    {
        if (IndexOf(other) != index_)
            return false;
        if (!volume_)
            volume_ = VolumeOf(file_);
        return volume_ && VolumeOf(other) == volume_;
    }

private:
    HANDLE file_;
    ULONGLONG index_;
    std::optional<std::optional<ULONG>> volume_;
};

// Whether another process's handle refers to the target: nullopt where it
// cannot be asked.
std::optional<bool> ForeignSame(HANDLE process, HANDLE handle, Target& target)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        // Closed since the list was read.
        if (GetLastError() == ERROR_INVALID_HANDLE)
            return false;
        return std::nullopt;
    }
    const ScopedHandle owned(copy);
    // Pipes and devices are no file of a volume; a pipe's synchronous read
    // elsewhere would hold up a question about it.
    if (GetFileType(copy) != FILE_TYPE_DISK)
        return false;
    return target.Same(copy);
}

}  // namespace

bool HandleListAsked()
{
    static const bool asked = !GetProcAddress(Ntdll(), "wine_get_version");
    return asked;
}

std::optional<FileHandles> HandlesOnFile(HANDLE file, bool withOthers)
{
    const std::optional<ULONGLONG> index = IndexOf(file);
    const HandleList* list = index ? ReadList() : nullptr;
    if (!list)
        return std::nullopt;
    const ULONG_PTR self = GetCurrentProcessId();
    // The type of a file handle, read from the one asked about.
    const HandleEntry* asked = nullptr;
    for (ULONG_PTR i = 0; i < list->count && !asked; ++i)
        if (list->entries[i].processId == self && list->entries[i].handleValue == reinterpret_cast<ULONG_PTR>(file))
            asked = &list->entries[i];
    if (!asked)
        return std::nullopt;
    const USHORT fileType = asked->objectTypeIndex;
    Target target(file, *index);
    FileHandles answer;
    if (withOthers)
        answer.others.emplace();
    // One open per process asked, kept for its other handles.
    DWORD openedFor = 0;
    ScopedHandle process;
    bool gone = false;
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        const HandleEntry& entry = list->entries[i];
        if (entry.objectTypeIndex != fileType)
            continue;
        const auto handle = reinterpret_cast<HANDLE>(entry.handleValue);
        if (entry.processId == self) {
            if (handle == file || (GetFileType(handle) == FILE_TYPE_DISK && target.Same(handle)))
                answer.own.push_back(handle);
            continue;
        }
        if ((entry.grantedAccess & kSharingAccess) == 0 || !answer.others)
            continue;
        const auto id = static_cast<DWORD>(entry.processId);
        if (id != openedFor || !process) {
            openedFor = id;
            process = ScopedHandle(OpenProcess(PROCESS_DUP_HANDLE, FALSE, id));
            gone = !process && GetLastError() == ERROR_INVALID_PARAMETER;
        }
        const std::optional<bool> same = process ? ForeignSame(process.Get(), handle, target) : std::nullopt;
        if (!same) {
            // A process gone since the list was read holds nothing.
            if (gone)
                continue;
            answer.others.reset();
        } else if (*same) {
            answer.others->push_back({id, handle});
        }
    }
    return answer;
}

std::optional<bool> AllStillOpen(const std::vector<ProcessHandle>& handles)
{
    const HandleList* list = ReadList();
    if (!list)
        return std::nullopt;
    size_t seen = 0;
    for (ULONG_PTR i = 0; i < list->count; ++i) {
        const HandleEntry& entry = list->entries[i];
        const ProcessHandle open{static_cast<DWORD>(entry.processId), reinterpret_cast<HANDLE>(entry.handleValue)};
        seen += static_cast<size_t>(std::count(handles.begin(), handles.end(), open));
    }
    return seen >= handles.size();
}

bool OnRemoteVolume(HANDLE file)
{
    const NtFileQuery query = QueryVolumeInformationFileCall();
    constexpr ULONG kFileFsDeviceInformation = 4;
    constexpr ULONG kFileRemoteDevice = 0x10;
    struct {
        ULONG deviceType;
        ULONG characteristics;
    } info{};
    IO_STATUS_BLOCK io{};
    return query && query(file, &io, &info, sizeof info, kFileFsDeviceInformation) >= 0 &&
           (info.characteristics & kFileRemoteDevice) != 0;
}
