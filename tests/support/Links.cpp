#include "Links.h"

#include <windows.h>

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);

UnixFileName WineUnixFileName()
{
    FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    return reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(found));
}

std::wstring UnixPath(const std::wstring& path)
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

}  // namespace

bool RunningUnderWine() { return WineUnixFileName() != nullptr; }

bool MakeHardLink(const std::wstring& link, const std::wstring& target)
{
    return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
}

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target)
{
    const std::wstring status = link + L".made";
    const std::wstring unixLink = UnixPath(link), unixTarget = UnixPath(target), unixStatus = UnixPath(status);
    if (unixLink.empty() || unixTarget.empty() || unixStatus.empty())
        return false;
    // Wine's handle to a host process does not wait for it, so the shell
    // leaves ln's exit status in a file of its own, written once ln is done.
    std::wstring command = L"/bin/sh -c \"ln -s -- '" + unixTarget + L"' '" + unixLink + L"'; echo $? > '" +
                           unixStatus + L".tmp' && mv '" + unixStatus + L".tmp' '" + unixStatus + L"'\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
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
    return code[0] == '0';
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
