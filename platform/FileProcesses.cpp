#include "FileProcesses.h"

#include "ProcAddress.h"
#include "SysUtils.h"

namespace {

constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr ULONG kFileProcessIdsUsingFileInformation = 47;

struct IoStatus {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};

using QueryInformationFile = LONG(NTAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);

}  // namespace

std::optional<std::vector<DWORD>> ProcessesUsingFile(HANDLE file)
{
    static const auto query =
        ProcAddress<QueryInformationFile>(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile");
    if (!query)
        return std::nullopt;
    // NumberOfProcessIdsInList, then the ids as ULONG_PTR.
    std::vector<ULONG_PTR> buffer(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        IoStatus io{};
        const LONG status = query(file, &io, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR)),
                                  kFileProcessIdsUsingFileInformation);
        if (status == kStatusInfoLengthMismatch) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // STATUS_NOT_IMPLEMENTED, STATUS_INVALID_INFO_CLASS, STATUS_INVALID_PARAMETER and the like.
        if (status < 0)
            return std::nullopt;
        const ULONG count = static_cast<ULONG>(buffer[0]);
        if (count > buffer.size() - 1)
            return std::nullopt;
        std::vector<DWORD> ids;
        for (ULONG i = 0; i < count; ++i)
            ids.push_back(static_cast<DWORD>(buffer[1 + i]));
        return ids;
    }
    return std::nullopt;
}

std::wstring ProcessName(DWORD processId)
{
    std::wstring name;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId)) {
        wchar_t image[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, image, &size)) {
            name.assign(image, size);
            name.erase(0, name.find_last_of(L'\\') + 1);
        }
        CloseHandle(process);
    }
    return name.empty() ? L"process " + IntToStr(processId) : name + L" (" + IntToStr(processId) + L")";
}
