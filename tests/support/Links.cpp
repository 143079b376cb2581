#include "Links.h"

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ProcAddress.h"

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

UnixFileName WineUnixFileName()
{
    // TAMREL_TEST_IGNORE_WINE=1 makes the tests take this Wine for Windows,
    // so that every test that needs Wine shows that it skips without it.
    wchar_t ignore[2] = {};
    if (GetEnvironmentVariableW(L"TAMREL_TEST_IGNORE_WINE", ignore, 2) == 1 && ignore[0] == L'1')
        return nullptr;
    return ProcAddress<UnixFileName>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
}

}  // namespace

std::wstring HostPath(const std::wstring& path)
{
    UnixFileName convert = WineUnixFileName();
    char* unix = convert ? convert(path.c_str()) : nullptr;
    if (!unix)
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, unix, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unix, -1, wide.data(), size);
    HeapFree(GetProcessHeap(), 0, unix);
    return wide;
}

std::wstring WinePathOfHost(std::wstring hostPath)
{
    // Wine's Z: drive is the host's root.
    const bool absolute = !hostPath.empty() && hostPath.front() == L'/';
    for (wchar_t& c : hostPath)
        if (c == L'/')
            c = L'\\';
    return absolute ? L"Z:" + hostPath : hostPath;
}

std::wstring ThroughRootDrive(const std::wstring& path)
{
    const std::wstring unix = HostPath(path);
    if (unix.empty() || unix.front() != L'/')
        return {};
    return WinePathOfHost(unix);
}

OtherDrive::OtherDrive(const std::wstring& folder)
{
    if (RunningUnderWine()) {
        path_ = ThroughRootDrive(folder);
        return;
    }
    const DWORD used = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'M' && letter_.empty(); --letter)
        if (!(used & (1u << (letter - L'A'))))
            letter_ = std::wstring(1, letter) + L":";
    std::wstring target = folder;
    if (!target.empty() && target.back() == L'\\')
        target.pop_back();
    if (letter_.empty() || !DefineDosDeviceW(0, letter_.c_str(), target.c_str())) {
        letter_.clear();
        return;
    }
    // The system's word is not taken for it: the folder must answer there.
    const DWORD attributes = GetFileAttributesW((letter_ + L"\\").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        path_ = letter_ + L"\\";
}

OtherDrive::~OtherDrive()
{
    if (!letter_.empty())
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, letter_.c_str(), nullptr);
}

bool RunningUnderWine() { return WineUnixFileName() != nullptr; }

bool SystemIsWine() { return ProcAddress<void (*)()>(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

bool IsReparsePointAt(const std::wstring& path)
{
    // A listing describes the name itself; an open or a lookup would follow it.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MakeHardLink(const std::wstring& link, const std::wstring& target)
{
    return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
}

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target, bool directory)
{
    if (RunningUnderWine()) {
        const std::wstring unixLink = HostPath(link), unixTarget = HostPath(target);
        return !unixLink.empty() && !unixTarget.empty() &&
               RunHostCommand(L"ln -s -- '" + unixTarget + L"' '" + unixLink + L"'");
    }
    // Elevated, as the tests run on Windows, no developer mode is needed.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        directory = true;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) &&
           IsReparsePointAt(link);
}

bool RunHostCommand(const std::wstring& command)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    const std::wstring status = std::wstring(temp) + L"host-command-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++counter);
    const std::wstring unixStatus = HostPath(status);
    if (unixStatus.empty())
        return false;
    // Wine's handle to a host process does not wait for it, so the shell
    // leaves the command's exit status in a file, put in place once it is done.
    std::wstring line = L"/bin/sh -c \"" + command + L"; echo $? > '" + unixStatus + L".tmp' && mv '" + unixStatus +
                        L".tmp' '" + unixStatus + L"'\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int i = 0; i < 1000 && GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    HANDLE file = CreateFileW(status.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char code[8] = {};
    DWORD read = 0;
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, code, sizeof code - 1, &read, nullptr);
        CloseHandle(file);
    }
    DeleteFileW(status.c_str());
    return code[0] == '0' && (code[1] == '\n' || code[1] == '\0');
}

bool NameExists(const std::wstring& path)
{
    // A listing of the folder, for a lookup of the name follows a link.
    const size_t slash = path.find_last_of(L'\\');
    const std::wstring folder = path.substr(0, slash + 1), name = path.substr(slash + 1);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do
        found = lstrcmpiW(data.cFileName, name.c_str()) == 0;
    while (!found && FindNextFileW(find, &data));
    FindClose(find);
    if (found)
        return true;
    // Wine lists no dangling link, but does not create a file over one either.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS;
}

namespace {

void EnablePrivilege(const wchar_t* name)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

}  // namespace

bool TurnIntoSymbolicLink(const std::wstring& file, const std::wstring& target)
{
    EnablePrivilege(L"SeCreateSymbolicLinkPrivilege");
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The symbolic link's reparse data (Microsoft, REPARSE_DATA_BUFFER): the
    // tag, the data's length, a reserved word, then the substitute and the
    // print name's offsets and lengths in bytes, the flags (0: an absolute
    // target) and both names one after the other.
    constexpr DWORD kSymlinkTag = 0xA000000C;
    const std::wstring substitute = L"\\??\\" + target;
    const USHORT substituteBytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
    const USHORT printBytes = static_cast<USHORT>(target.size() * sizeof(wchar_t));
    const USHORT dataBytes = static_cast<USHORT>(12 + substituteBytes + printBytes);
    std::vector<BYTE> buffer(8 + dataBytes);
    BYTE* at = buffer.data();
    const auto put = [&at](const void* value, size_t size) {
        std::memcpy(at, value, size);
        at += size;
    };
    const USHORT reserved = 0, substituteOffset = 0, printOffset = substituteBytes;
    const ULONG flags = 0;
    put(&kSymlinkTag, 4), put(&dataBytes, 2), put(&reserved, 2);
    put(&substituteOffset, 2), put(&substituteBytes, 2), put(&printOffset, 2), put(&printBytes, 2), put(&flags, 4);
    put(substitute.data(), substituteBytes), put(target.data(), printBytes);
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return set && IsReparsePointAt(file);
}
