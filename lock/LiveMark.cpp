#include "LiveMark.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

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

// Owned by the Administrators group, which an elevated run or SYSTEM may
// name as owner whatever the policy for new objects' owners says, and open
// to them alone. Where the group cannot be named, the default owner.
ScopedHandle CreateMark(const std::wstring& name)
{
    for (const wchar_t* sddl : {L"O:BAD:(A;;GA;;;BA)(A;;GA;;;SY)", L"D:(A;;GA;;;BA)(A;;GA;;;SY)"}) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
            continue;
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        ScopedHandle mark(CreateEventW(&attributes, TRUE, FALSE, name.c_str()));
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        if (mark || error != ERROR_INVALID_OWNER) {
            SetLastError(error);
            return mark;
        }
    }
    return ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

}  // namespace

std::wstring MarkOwnerOf(HANDLE mark)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mark, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {};
    std::wstring text;
    LPWSTR sid = nullptr;
    if (owner && ConvertSidToStringSidW(owner, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return text;
}

bool IsTrustedMarkOwner(const std::wstring& owner)
{
    return owner == L"S-1-5-32-544" || owner == L"S-1-5-18";
}

LiveMark LiveMark::For(const std::wstring& path, bool* taken)
{
    *taken = false;
    for (bool global : {true, false}) {
        ScopedHandle mark = CreateMark(LiveMarkName(path, global));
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

bool LiveMark::IsLive(const std::wstring& path, const MarkOwnerQuery& ownerOf)
{
    for (bool global : {true, false}) {
        // The tools' marks let them in: one that shuts them out is a user's.
        ScopedHandle mark(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, LiveMarkName(path, global).c_str()));
        if (mark && IsTrustedMarkOwner(ownerOf(mark.Get())))
            return true;
    }
    return false;
}
