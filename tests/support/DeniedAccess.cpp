#include "DeniedAccess.h"

#include <aclapi.h>

#include <cstdlib>

#include "support/Links.h"
#include "support/TempFolder.h"

DeniedAccess::DeniedAccess(const std::wstring& path, DWORD rights, DWORD inheritance)
{
    // The right to put the list back is taken before the list refuses
    // anything: Wine turns a list into the file's mode, which can then shut
    // out even the owner's later open.
    listHandle_ = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (listHandle_ == INVALID_HANDLE_VALUE ||
        GetSecurityInfo(listHandle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &savedList_, nullptr,
                        &saved_) != ERROR_SUCCESS)
        return;
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size))
        return;
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = DENY_ACCESS;
    entry.grfInheritance = inheritance;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL list = nullptr;
    // SetEntriesInAcl puts a deny entry ahead of the allowing ones.
    if (SetEntriesInAclW(1, &entry, savedList_, &list) != ERROR_SUCCESS)
        return;
    written_ = SetSecurityInfo(listHandle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                               nullptr) == ERROR_SUCCESS;
    LocalFree(list);
}

DeniedAccess::~DeniedAccess()
{
    if (written_)
        SetSecurityInfo(listHandle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, savedList_, nullptr);
    if (listHandle_ != INVALID_HANDLE_VALUE)
        CloseHandle(listHandle_);
    LocalFree(saved_);
}

namespace {

struct RefusingFolder {
    TempFolder folder;
    std::unique_ptr<DeniedAccess> denial;
    std::string why;
};

}  // namespace

std::wstring FolderThatRefusesNewFiles(std::string& why)
{
    const char* named = std::getenv("TAMREL_TEST_UNWRITABLE_DIR");
    if (named && *named)
        return WinePathOfHost(std::wstring(named, named + std::char_traits<char>::length(named)));
    // Made once a run, and given back as the program ends.
    static const std::unique_ptr<RefusingFolder> made = [] {
        auto refusing = std::make_unique<RefusingFolder>();
        refusing->denial = std::make_unique<DeniedAccess>(refusing->folder.Path(),
                                                          FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY);
        const std::wstring probe = refusing->folder.Path() + L"probe";
        HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (!refusing->denial->Written())
            refusing->why = "no entry refusing new files could be written to a folder's access list";
        else if (file != INVALID_HANDLE_VALUE)
            refusing->why = "a folder whose access list refuses new files still takes them here";
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return refusing;
    }();
    why = made->why;
    if (!why.empty())
        return {};
    std::wstring path = made->folder.Path();
    path.pop_back();
    return path;
}

std::wstring FolderThatKeepsDeletedNames(std::string& why)
{
    const char* named = std::getenv("TAMREL_TEST_APPEND_ONLY_DIR");
    why = "no folder that takes files and keeps them: the Linux test command makes one (chattr +a) only when it "
          "starts as root";
    if (!named || !*named)
        return {};
    const std::wstring folder = WinePathOfHost(std::wstring(named, named + std::char_traits<char>::length(named))) + L"\\";
    // A name of this moment: no probe can be deleted here, and Wine gives a
    // fresh server's test program the same process ID every run.
    LARGE_INTEGER moment{};
    QueryPerformanceCounter(&moment);
    const std::wstring probe = folder + L"probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(moment.QuadPart);
    HANDLE made = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (made == INVALID_HANDLE_VALUE)
        return {};
    CloseHandle(made);
    // Under Wine the delete even reports success: what counts is whether the file went.
    DeleteFileW(probe.c_str());
    if (GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    why.clear();
    return folder;
}
