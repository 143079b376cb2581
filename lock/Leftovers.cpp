#include "Leftovers.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <vector>

#include "AnsiPath.h"
#include "FileThroughHandle.h"
#include "HolderWait.h"
#include "LiveMark.h"
#include "TestFile.h"
#include "platform/Exceptions.h"
#include "platform/FolderPath.h"
#include "platform/ReparseTag.h"
#include "platform/SysUtils.h"

namespace {

constexpr size_t kTimestampLength = 17;

// A release that could not look has released nothing it can vouch for: a
// missing folder, a file given as one, a folder that cannot be listed.
DWORD AttributesOfFolder(const std::wstring& folder)
{
    // Without the final backslash, which a file's name refuses.
    const std::wstring name = folder.size() > 3 && folder.back() == L'\\' ? folder.substr(0, folder.size() - 1) : folder;
    return GetFileAttributesW(name.c_str());
}

[[noreturn]] void CannotLook(const std::wstring& folder, DWORD error)
{
    const DWORD attributes = AttributesOfFolder(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES &&
        (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        throw Exception(L"Unable to find the folder " + folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw Exception(L"Unable to release leftovers in " + folder + L": it is a file, not a folder");
    throw Exception(L"Unable to list the folder " + folder + L" (system error " + IntToStr(error) + L")");
}

// The names that begin with `prefix` and go on with exactly 17 digits.
std::vector<std::wstring> CandidateNames(const std::wstring& folder, const wchar_t* prefix)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + prefix + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        // Listed, and no name matched.
        if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND)
            CannotLook(folder, error);
        return names;
    }
    do {
        // The pattern also matches short names; the long name decides. A
        // folder is never one (it would not open as a file, and count as one
        // that cannot be opened).
        if (IsNameOf(prefix, data.cFileName) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.emplace_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

enum class Leftover { None, Written, Empty };

// What the open file is: one as a detection leaves it, written or still
// empty (a run ended between the creation and the write), with nothing else
// reachable through it; or none of the tool's.
Leftover LeftoverOf(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return Leftover::None;
    // A synced leftover in OneDrive is a reparse point of its own kind, and a leftover all the same.
    constexpr DWORD kNotAPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    constexpr DWORD kSize = sizeof kTestFileBytes - 1;
    if ((info.dwFileAttributes & kNotAPlainFile) != 0 || IsLinkItself(file, info.dwFileAttributes) ||
        info.nNumberOfLinks != 1 || info.nFileSizeHigh != 0 ||
        (info.nFileSizeLow != kSize && info.nFileSizeLow != 0))
        return Leftover::None;
    char bytes[kSize + 1] = {};
    DWORD read = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr))
        return Leftover::None;
    if (read == 0 && info.nFileSizeLow == 0)
        return Leftover::Empty;
    return read == kSize && std::string(bytes, read) == kTestFileBytes ? Leftover::Written : Leftover::None;
}

// No handle from the file's creation: one that changes its attributes is
// opened now and proven to be the file that was checked.
DeleteOutcome DeleteLeftover(const std::wstring& path, HANDLE checked)
{
    ScopedHandle attributes = OpenForAttributes(path);
    if (!attributes)
        return FailedOpenOutcome();
    const std::optional<FileId> id = FileIdOf(checked);
    if (!id || FileIdOf(attributes.Get()) != id)
        return DeleteOutcome::NotThisFile;
    return DeleteIfSameFile(path, attributes, *id);
}

// The open file is the folder's own entry `name`, not one reached through a
// link, a junction or a mapping. Where the system names both, the names must
// agree (some systems follow a link whatever the open asks, and show nothing
// of it). Where it names either not at all (a share whose parent grants
// traverse only, a volume outside the Mount Manager), the open at the path
// without following a reparse point and the attribute checks stand alone:
// on Windows they are proof enough.
bool IsEntryOf(HANDLE file, const std::wstring& finalFolder, const std::wstring& name,
               const std::function<std::wstring(HANDLE)>& finalPathOf)
{
    if (finalFolder.empty())
        return true;
    const std::wstring expected = finalFolder + name, actual = finalPathOf(file);
    if (actual.empty())
        return true;
    return SameTextIgnoringCase(actual, expected);
}

}  // namespace

bool IsNameOf(const wchar_t* prefix, const std::wstring& name)
{
    const size_t prefixLength = std::wcslen(prefix);
    if (name.size() != prefixLength + kTimestampLength || name.compare(0, prefixLength, prefix) != 0)
        return false;
    for (size_t i = prefixLength; i < name.size(); ++i)
        if (name[i] < L'0' || name[i] > L'9')
            return false;
    return true;
}

bool IsTestFileName(const std::wstring& name) { return IsNameOf(kTestFilePrefix, name); }

LeftoverCount ReleaseLeftovers(const std::wstring& folder, const DetectionServices& services)
{
    LeftoverCount count;
    if (const DWORD attributes = AttributesOfFolder(folder);
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        CannotLook(folder, GetLastError());
    // One bound for the whole release: a passing holder is waited for, one that stays costs it once.
    const Deadline until(kHolderWaitMs);
    const std::wstring finalFolder = FinalFolderPath(folder, services.finalPath);
    // Test files first, so that a control whose test file is still standing
    // afterwards is left with it.
    std::vector<std::wstring> names = CandidateNames(folder, kTestFilePrefix);
    const size_t tests = names.size();
    for (std::wstring& control : CandidateNames(folder, kControlFilePrefix))
        names.push_back(std::move(control));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::wstring& name = names[i];
        const bool isControl = i >= tests;
        const std::wstring path = folder + name;
        const std::optional<std::string> ansi = ExactAnsiPath(path);
        if (!ansi)
            continue;  // never a path this tool gives the lock
        // A running window tool's or check's: its lock must hold. A control
        // goes with its test file's mark.
        const std::wstring testPath = isControl ? TestFileOf(path) : path;
        if (LiveMark::IsLive(testPath, services.markOwner)) {
            ++count.inUse;
            continue;
        }
        ScopedHandle file = OpenAtPath(path, GENERIC_READ, kShareAll);
        bool released = false;  // taken out of the lock before it could be read
        while (!file && GetLastError() == ERROR_SHARING_VIOLATION && !until.Passed()) {
            // A lock that holds its files to itself shuts out the reading that
            // proves a leftover: a test file's name is taken out of the lock
            // first, and only what then proves to be the tool's is deleted.
            if (!isControl && !released) {
                services.lockRemove(*ansi);
                released = true;
            } else {
                Deadline::Pause();  // a scanner's or an indexer's moment
            }
            file = OpenAtPath(path, GENERIC_READ, kShareAll);
        }
        if (!file) {
            // Held so that no one can read it, or refused to this account: it
            // may be one of the tools' own, and it certainly remains.
            if (FailedOpenOutcome() != DeleteOutcome::Missing)
                ++count.failed;
            continue;
        }
        const Leftover leftover = LeftoverOf(file.Get());
        if (leftover == Leftover::None || !IsEntryOf(file.Get(), finalFolder, name, services.finalPath)) {
            count.notOwn.push_back(path);
            continue;
        }
        // A control was never the lock's, nor was a test file that was never
        // written: only a written test file is handed to the lock.
        if (!isControl && leftover == Leftover::Written && !released)
            services.lockRemove(*ansi);
        DeleteOutcome outcome = DeleteLeftover(path, file.Get());
        while (outcome == DeleteOutcome::Refused && !until.Passed()) {
            Deadline::Pause();
            outcome = DeleteLeftover(path, file.Get());
        }
        file.Reset();  // letting go completes the delete
        if ((outcome == DeleteOutcome::Deleted && !NameStands(path)) || outcome == DeleteOutcome::Missing)
            ++count.released;
        else
            ++count.failed;
    }
    return count;
}

bool RemoveOwnFileAt(const std::wstring& path)
{
    ScopedHandle file = OpenAtPath(path, GENERIC_READ, kShareAll);
    if (!file)
        return FailedOpenOutcome() == DeleteOutcome::Missing;
    if (LeftoverOf(file.Get()) == Leftover::None)
        return false;
    // A delete that a handle of this process still keeps pending completes
    // as the process ends, which is when this is asked.
    const DeleteOutcome outcome = DeleteLeftover(path, file.Get());
    return outcome == DeleteOutcome::Deleted || outcome == DeleteOutcome::Missing;
}
