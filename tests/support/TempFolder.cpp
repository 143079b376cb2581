#include "TempFolder.h"

#include <windows.h>

#include <optional>
#include <stdexcept>

#include "platform/FileHandles.h"
#include "platform/FileProcesses.h"
#include "platform/SysUtils.h"

TempFolder::TempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static unsigned counter = 0;
    for (;;) {
        std::wstring candidate = std::wstring(temp) + L"tamrel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(++counter);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            // The long form: Windows gives the temp folder in its 8.3 spelling
            // for a profile whose name is not 8.3 (the built-in Administrator),
            // and the programs name folders by their long, final paths.
            wchar_t full[MAX_PATH];
            const DWORD length = GetLongPathNameW(candidate.c_str(), full, MAX_PATH);
            path_ = (length > 0 && length < MAX_PATH ? std::wstring(full, length) : candidate) + L"\\";
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create a temp folder");
    }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::vector<std::wstring> TempFolder::FileNamesOf(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    const std::wstring folder = WithTrailingBackslash(directory);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ShortPathOf(const std::wstring& path)
{
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    return length < MAX_PATH ? std::wstring(shortPath, length) : std::wstring();
}

std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void RemoveTree(const std::wstring& directory)
{
    const std::wstring dir = WithTrailingBackslash(directory);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
}

bool SystemNamesProcessesUsingFiles()
{
    static const bool names = [] {
        TempFolder folder;
        const std::wstring path = folder.Path() + L"probe";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const std::optional<std::vector<DWORD>> ids = ProcessesUsingFile(file);
        const std::optional<FileHandles> handles = HandleListAsked() ? HandlesOnFile(file) : std::nullopt;
        CloseHandle(file);
        return ids.has_value() || (handles && handles->others);
    }();
    return names;
}
