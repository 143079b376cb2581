#include "FileProcesses.h"

#include <algorithm>
#include <cstring>

#include "Ntdll.h"
#include "SysUtils.h"

namespace {

constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kFileProcessIdsUsingFileInformation = 47;

// NumberOfProcessIdsInList, then the ids, each `Id` wide, aligned as it is.
template <typename Id>
std::optional<std::vector<DWORD>> IdsIn(const BYTE* answer, size_t size, DWORD self)
{
    if (size < sizeof(ULONG))
        return std::nullopt;
    ULONG count = 0;
    std::memcpy(&count, answer, sizeof count);
    const size_t first = alignof(Id) > sizeof(ULONG) ? alignof(Id) : sizeof(ULONG);
    if (count > (size - first) / sizeof(Id))
        return std::nullopt;
    std::vector<DWORD> ids;
    bool named = false;
    for (ULONG i = 0; i < count; ++i) {
        Id id = 0;
        std::memcpy(&id, answer + first + i * sizeof(Id), sizeof id);
        if (id > 0xFFFFFFFFull)
            return std::nullopt;
        ids.push_back(static_cast<DWORD>(id));
        named = named || id == self;
    }
    if (!named)
        return std::nullopt;
    return ids;
}

}  // namespace

std::optional<std::vector<DWORD>> ProcessIdsFromAnswer(const void* answer, size_t size, DWORD self)
{
    const auto* bytes = static_cast<const BYTE*>(answer);
    if (std::optional<std::vector<DWORD>> ids = IdsIn<ULONG_PTR>(bytes, size, self))
        return ids;
    if constexpr (sizeof(ULONG_PTR) < sizeof(ULONGLONG))
        return IdsIn<ULONGLONG>(bytes, size, self);
    return std::nullopt;
}

std::optional<std::vector<DWORD>> ProcessesUsingFile(HANDLE file)
{
    const NtFileQuery query = QueryInformationFileCall();
    if (!query)
        return std::nullopt;
    // NumberOfProcessIdsInList, then the ids as ULONG_PTR.
    std::vector<ULONG_PTR> buffer(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        IO_STATUS_BLOCK io{};
        const LONG status = query(file, &io, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)),
                                  kFileProcessIdsUsingFileInformation);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // STATUS_NOT_IMPLEMENTED, STATUS_INVALID_INFO_CLASS, STATUS_INVALID_PARAMETER and the like.
        if (status < 0)
            return std::nullopt;
        const size_t written = io.Information ? std::min<size_t>(io.Information, buffer.size() * sizeof(ULONG_PTR))
                                              : buffer.size() * sizeof(ULONG_PTR);
        return ProcessIdsFromAnswer(buffer.data(), written, GetCurrentProcessId());
    }
    return std::nullopt;
}

std::wstring ProcessNameFrom(DWORD processId, const std::function<std::wstring(DWORD)>& imagePath)
{
    // The kernel's own process, which holds files for drivers and the cache.
    constexpr DWORD kSystemProcess = 4;
    std::wstring name = processId == kSystemProcess ? L"System" : imagePath(processId);
    name.erase(0, name.find_last_of(L'\\') + 1);
    return name.empty() ? L"process " + IntToStr(processId) : name + L" (" + IntToStr(processId) + L")";
}

std::wstring ProcessName(DWORD processId)
{
    return ProcessNameFrom(processId, [](DWORD id) {
        std::wstring image;
        if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
            wchar_t path[MAX_PATH];
            DWORD size = MAX_PATH;
            if (QueryFullProcessImageNameW(process, 0, path, &size))
                image.assign(path, size);
            CloseHandle(process);
        }
        return image;
    });
}
