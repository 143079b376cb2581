#include "LiveMark.h"

#include <windows.h>

#include <aclapi.h>

#include <cstdint>

// The object's name: a hash of the path in capitals (the file system ignores
// case), in the global namespace so that a check in a service's session sees
// the window tool's marks; the session's own where the global one is refused.
std::wstring LiveMarkName(const std::wstring& path, bool global)
{
    std::wstring upper = path;
    if (!upper.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()), upper.data(),
                     static_cast<int>(upper.size()));
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : upper)
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    wchar_t digits[17] = {};
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[i] = L"0123456789abcdef"[hash & 0xF];
    return std::wstring(global ? L"Global\\" : L"Local\\") + L"TamrelDetectToolTestFile-" + digits;
}

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// The user or the default owner of this process's token is `sid`.
bool IsOwnTokens(PSID sid)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    bool own = false;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        DWORD size = 0;
        if (!GetTokenInformation(token, kind, buffer, sizeof buffer, &size))
            continue;
        // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
        PSID tokenSid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                          : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
        own = own || EqualSid(sid, tokenSid);
    }
    CloseHandle(token);
    return own;
}

// A mark that one of the programs made: owned by an administrator (the
// Administrators group, an elevated program's default owner), by SYSTEM,
// or by whoever this program runs as.
bool MadeByTheTools(HANDLE mark)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mark, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return true;  // no owner to be read: not ruled out
    // Some systems keep no owner on an object made without one (this Wine):
    // nothing rules it out either.
    const bool trusted = !owner || IsTrustedMarkOwner(owner);
    LocalFree(descriptor);
    return trusted;
}

}  // namespace

bool IsTrustedMarkOwner(PSID owner)
{
    return IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid) ||
           IsOwnTokens(owner);
}

LiveMark LiveMark::For(const std::wstring& path, bool* taken)
{
    *taken = false;
    for (bool global : {true, false}) {
        ScopedHandle mark(CreateEventW(nullptr, TRUE, FALSE, LiveMarkName(path, global).c_str()));
        const DWORD error = GetLastError();
        // Someone else's mark at this name, or one that shuts us out: the
        // name is not ours to mark, so it is a taken one.
        if ((mark && error == ERROR_ALREADY_EXISTS) || (!mark && error == ERROR_ACCESS_DENIED)) {
            *taken = true;
            return LiveMark();
        }
        if (mark)
            return LiveMark(std::move(mark));
    }
    return LiveMark();
}

bool LiveMark::IsLive(const std::wstring& path)
{
    for (bool global : {true, false}) {
        ScopedHandle mark(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, LiveMarkName(path, global).c_str()));
        if (mark) {
            if (MadeByTheTools(mark.Get()))
                return true;
            continue;  // a user's mark keeps nothing from being released
        }
        // A mark that exists and shuts the tools out may be a running one's.
        if (GetLastError() == ERROR_ACCESS_DENIED)
            return true;
    }
    return false;
}
