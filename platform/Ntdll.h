#pragma once
// ntdll's native calls that the platform layer asks of the file system,
// bound at first use: null where this ntdll lacks them.
#include <windows.h>
#include <winternl.h>

#include "ProcAddress.h"

inline HMODULE Ntdll() noexcept { return GetModuleHandleW(L"ntdll.dll"); }

// NtQueryInformationFile and NtQueryVolumeInformationFile take the same
// arguments: the handle, its status block, the buffer, its size, the class.
using NtFileQuery = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);

inline NtFileQuery QueryInformationFileCall() noexcept
{
    static const auto query = ProcAddress<NtFileQuery>(Ntdll(), "NtQueryInformationFile");
    return query;
}

inline NtFileQuery QueryVolumeInformationFileCall() noexcept
{
    static const auto query = ProcAddress<NtFileQuery>(Ntdll(), "NtQueryVolumeInformationFile");
    return query;
}
