#include "EventSource.h"

#include <windows.h>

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
    const LSTATUS status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey.c_str());
    if (status == ERROR_SUCCESS)
        line = std::wstring(L"Removed the event source ") + kEventSource;
    else if (status == ERROR_FILE_NOT_FOUND)
        line = std::wstring(L"The event source ") + kEventSource + L" was not registered";
    else
        line = Failure(L"remove", status);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
