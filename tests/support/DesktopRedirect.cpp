/*
 * Saves the user's desktop setting, writes the given folder over it, and restores it on
 * destruction. Where no value was read, previous_ stays empty and the restore deletes the entry.
 */
#include "DesktopRedirect.h"

namespace {

constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

void SetDesktopValue(const std::optional<std::wstring>& value)
{
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    if (value)
        RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, L"Desktop");
    RegCloseKey(key);
}

}  // namespace

DesktopRedirect::DesktopRedirect(const std::wstring& folder)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    // RRF_NOEXPAND keeps variables such as %USERPROFILE% as text, so that the restore writes back
    // the same string, not its expansion.
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, L"Desktop", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     buffer, &size) == ERROR_SUCCESS)
        previous_ = buffer;
    SetDesktopValue(folder);
}

DesktopRedirect::~DesktopRedirect() { SetDesktopValue(previous_); }
