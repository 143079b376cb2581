#include "RunFacts.h"

#include <cstring>
#include <vector>

#include "VersionResource.h"
#include "platform/Handle.h"
#include "platform/SysUtils.h"

std::wstring ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring AccountName()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const ScopedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return {};
    return std::wstring(domain) + L"\\" + name;
}

std::wstring Iso8601(const SYSTEMTIME& utc)
{
    return IntToStr(utc.wYear, 4) + L"-" + IntToStr(utc.wMonth, 2) + L"-" + IntToStr(utc.wDay, 2) + L"T" +
           IntToStr(utc.wHour, 2) + L":" + IntToStr(utc.wMinute, 2) + L":" + IntToStr(utc.wSecond, 2) + L"." +
           IntToStr(utc.wMilliseconds, 3) + L"Z";
}

std::optional<std::wstring> FileVersionOf(HMODULE module)
{
    // The version resource of the loaded module itself: no version library,
    // no second open of the file.
    HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16)) : nullptr;
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
    return FixedFileVersion(bytes, found ? SizeofResource(module, found) : 0);
}
