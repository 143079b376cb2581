#pragma once
// Preconditions that Windows makes through access lists: an entry at the
// front of a file's or folder's list that refuses everyone some rights, as
// an administrator sets one. The list is put back when the object ends, so
// that the test's folder can go. Wine turns such a list into the file's
// mode as far as a mode can say it, so each test probes that the refusal
// took before it relies on it.
#include <windows.h>

#include <accctrl.h>

#include <memory>
#include <string>

class DeniedAccess {
public:
    DeniedAccess(const std::wstring& path, DWORD rights, DWORD inheritance = NO_INHERITANCE);
    ~DeniedAccess();
    DeniedAccess(const DeniedAccess&) = delete;
    DeniedAccess& operator=(const DeniedAccess&) = delete;

    // The entry was written; whether the system applies it is the caller's probe.
    bool Written() const { return written_; }

private:
    HANDLE listHandle_ = INVALID_HANDLE_VALUE;
    PSECURITY_DESCRIPTOR saved_ = nullptr;
    PACL savedList_ = nullptr;
    bool written_ = false;
};

// A folder of this run that refuses new files, for the tests of a refused
// write: TAMREL_TEST_UNWRITABLE_DIR where the test command made one (a host
// path under Wine), else one made here with a deny entry. Empty, with the
// reason in `why`, when none refuses.
std::wstring FolderThatRefusesNewFiles(std::string& why);

// A folder of this run that takes new files and keeps their names after a
// delete that the system took, as some file systems do without a word:
// TAMREL_TEST_APPEND_ONLY_DIR, made append-only by the test command when it
// starts as root. Ends in a backslash; empty, with the reason in `why`, where
// there is none or it lets a delete happen.
std::wstring FolderThatKeepsDeletedNames(std::string& why);
