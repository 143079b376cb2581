#include "EventSource.h"

#include <windows.h>

#include <sstream>
#include <vector>

#include "VersionResource.h"
#include "platform/EventLog.h"
#include "platform/LibrarySearch.h"
#include "platform/SysUtils.h"

namespace {

const std::wstring kKey = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + kEventSource;

std::wstring Failure(const wchar_t* what, LSTATUS status)
{
    return std::wstring(L"Unable to ") + what + L" the event source " + kEventSource + L" (system error " +
           IntToStr(status) + L")";
}

// The event log reads EventMessageFile as a list split at ";" with
// %variables% expanded: a path with either would name other files. Its short
// form, where the volume keeps one without them, reads back as the program.
std::wstring AsMessageFile(const std::wstring& program)
{
    constexpr wchar_t kListOrVariable[] = L";%";
    if (program.find_first_of(kListOrVariable) == std::wstring::npos)
        return program;
    wchar_t shortPath[MAX_PATH];
    const DWORD length = GetShortPathNameW(program.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    const std::wstring candidate(shortPath, length);
    return candidate.find_first_of(kListOrVariable) == std::wstring::npos ? candidate : std::wstring();
}

// A message file that is gone under the check's own name, in the check's own
// folder (as registered: its path or its short form): this check, deleted
// since it registered. Anywhere else it may be another program's install.
bool IsOwnGoneFile(const std::wstring& file)
{
    const std::wstring folder = FolderOf(file);
    if (folder.empty() || GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES ||
        !SameTextIgnoringCase(file.substr(folder.size()), L"TamrelCheck.exe"))
        return false;
    const std::wstring program = ModulePath(nullptr);
    return SameTextIgnoringCase(folder, FolderOf(program)) || SameTextIgnoringCase(folder, FolderOf(AsMessageFile(program)));
}

// Whether the key at kKey is one that this check wrote: no subkeys, no
// values but the two it writes, TypesSupported a number, and each message
// file the event log would read is this product's (its version resource
// says so), or gone under the check's own name from its folder. `why` says
// what is not.
bool IsOwnKey(HKEY key, std::wstring& why)
{
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        why = L"it cannot be read";
        return false;
    }
    if (subkeys) {
        why = L"it has a subkey, which this check does not make";
        return false;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS) {
            why = L"its values cannot be read";
            return false;
        }
        const std::wstring value(name, nameLength);
        if (value == L"TypesSupported" && type == REG_DWORD)
            continue;
        if (value == L"EventMessageFile" && (type == REG_EXPAND_SZ || type == REG_SZ))
            continue;
        why = L"it holds " + value + L", which this check does not write";
        return false;
    }
    wchar_t files[2048] = {};
    DWORD size = sizeof files - sizeof(wchar_t);
    if (RegQueryValueExW(key, L"EventMessageFile", nullptr, nullptr, reinterpret_cast<BYTE*>(files), &size) !=
        ERROR_SUCCESS)
        return true;  // nothing but the types
    wchar_t expanded[4096] = {};
    if (const DWORD length = ExpandEnvironmentStringsW(files, expanded, 4096); length == 0 || length > 4096) {
        why = L"its message file cannot be read";
        return false;
    }
    std::wstringstream list(expanded);
    for (std::wstring file; std::getline(list, file, L';');) {
        const std::optional<std::wstring> product = ProductNameOfFile(file);
        if (product == kEventSource)
            continue;
        if (!product && IsOwnGoneFile(file))
            continue;
        why = L"its message file " + file + L" is another program's";
        return false;
    }
    return true;
}

std::wstring KeyPath() { return L"HKLM\\" + kKey; }

}  // namespace

bool RegisterEventSourceKey(std::wstring& line)
{
    const std::wstring program = AsMessageFile(ModulePath(nullptr));
    if (program.empty()) {
        line = std::wstring(L"Unable to register the event source ") + kEventSource + L": the path " +
               ModulePath(nullptr) +
               L" holds \";\" or \"%\", which the event log reads as a list or a variable, and has no short form "
               L"without them; move the check to a folder whose path holds neither";
        return false;
    }
    HKEY key = nullptr;
    // A key of that name that another program made is not ours to change.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        std::wstring why;
        const bool own = IsOwnKey(key, why);
        RegCloseKey(key);
        if (!own) {
            line = std::wstring(L"Unable to register the event source ") + kEventSource + L": the key " + KeyPath() +
                   L" belongs to another program (" + why + L"); it is left as it is";
            return false;
        }
    }
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                     nullptr);
    if (status == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                                static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                                    sizeof types);
        RegCloseKey(key);
    }
    line = status == ERROR_SUCCESS ? std::wstring(L"Registered the event source ") + kEventSource + L" with " + program
                                   : Failure(L"register", status);
    return status == ERROR_SUCCESS;
}

bool RemoveEventSourceKey(std::wstring& line)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        std::wstring why;
        const bool own = IsOwnKey(key, why);
        RegCloseKey(key);
        if (!own) {
            line = std::wstring(L"The event source ") + kEventSource + L" belongs to another program (" + why +
                   L"); its key " + KeyPath() + L" is left as it is";
            return false;
        }
    }
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
    if (status == ERROR_SUCCESS)
        line = std::wstring(L"Removed the event source ") + kEventSource;
    else if (status == ERROR_FILE_NOT_FOUND)
        line = std::wstring(L"The event source ") + kEventSource + L" was not registered";
    else
        line = Failure(L"remove", status);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
