#pragma once
// A mark that a running program's test file is live, so that the leftovers
// release never takes it for a leftover: a named kernel object per test file,
// which the system removes when the program that holds it ends, however it ends.
#include <windows.h>

#include <functional>
#include <string>

#include "platform/Handle.h"

// The name of the mark of `path`, in the global namespace or the session's.
std::wstring LiveMarkName(const std::wstring& path, bool global);

// The owner of a mark as the system names it ("S-1-5-32-544"); empty where
// it cannot be read.
using MarkOwnerQuery = std::function<std::wstring(HANDLE mark)>;
std::wstring MarkOwnerOf(HANDLE mark);

// The tools run elevated and make their marks owned by the Administrators
// group, or as SYSTEM: only those owners can have made one. The user's own
// account is not among them, since an elevated run shares it with the
// unelevated user.
bool IsTrustedMarkOwner(const std::wstring& owner);

class LiveMark {
public:
    LiveMark() = default;
    // Marks `path` live for as long as this object (or the process) lasts.
    // `taken` when a mark of that name exists already, or shuts this program
    // out: the path's name is then not this program's to use.
    static LiveMark For(const std::wstring& path, bool* taken);
    // Some running program of the tools has marked `path` live: a mark
    // that `ownerOf` names as the tools' own. One that shuts the tools out,
    // or whose owner cannot be read, is not theirs.
    static bool IsLive(const std::wstring& path, const MarkOwnerQuery& ownerOf = MarkOwnerOf);

private:
    explicit LiveMark(ScopedHandle handle) : handle_(std::move(handle)) {}
    ScopedHandle handle_;
};
