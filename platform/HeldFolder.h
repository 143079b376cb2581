#pragma once
// A folder held open for as long as the tool's files in it live: no one can
// rename or delete it meanwhile, so a name in it cannot be swapped for a link
// into another folder, and new files are made in it through the handle.
#include <windows.h>

#include <memory>
#include <string>

#include "Handle.h"

class HeldFolder {
public:
    // The folder at `folder` (ending in a backslash), itself and not a link
    // or junction standing there. Null, with the system's error, when it
    // cannot be opened or is no plain folder (ERROR_DIRECTORY then).
    static std::shared_ptr<const HeldFolder> Open(const std::wstring& folder);

    const std::wstring& Path() const noexcept { return path_; }
    HANDLE Get() const noexcept { return handle_.Get(); }

    // A new file `name` inside this folder, made through its handle with
    // CreateFileW's meaning of `access` and `share`, following no link.
    // Invalid, with the system's error (CreateErrorOf), where anything
    // stands at the name.
    ScopedHandle CreateNewFile(const std::wstring& name, DWORD access, DWORD share) const;
    // The file `name` that stands inside this folder, opened through its
    // handle as itself (no link followed); invalid, with the error, where none.
    ScopedHandle OpenFile(const std::wstring& name, DWORD access, DWORD share) const;

    // The system's error for NtCreateFile's status, as GetLastError gives it,
    // but ERROR_DELETE_PENDING for a name whose file is deleted while another
    // program still has it open (STATUS_DELETE_PENDING), which the system
    // answers as ERROR_ACCESS_DENIED, the answer of a folder that refuses new
    // files (Microsoft: DeleteFile, Remarks).
    static DWORD CreateErrorOf(LONG status) noexcept;

private:
    HeldFolder(std::wstring path, ScopedHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

    std::wstring path_;
    ScopedHandle handle_;
};
