#include "lock/Leftovers.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <algorithm>
#include <thread>

#include "lock/CleanUp.h"
#include "lock/LiveMark.h"
#include "support/Detect.h"
#include "support/DeniedAccess.h"
#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

// What a detection leaves in its file, spelled out here and not taken from the tool.
const std::string kWrittenBytes = "[test]\r\ntest=test\r\n";

void WriteBytes(const std::wstring& path, const std::string& bytes, DWORD attributes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    SetFileAttributesW(path.c_str(), attributes);
}

using LockRemove = std::function<void(const std::string&)>;

class Leftovers : public testing::Test {
protected:
    // The real stand-in lock, with the paths it was asked to release.
    DetectionServices Services(bool unlock = true)
    {
        const LockLibrary lock = ImportedLockLibrary();
        DetectionServices services = DetectionServices::For(lock);
        services.localTime = [this] {
            SYSTEMTIME t{};
            t.wYear = 2026, t.wMonth = 12, t.wDay = 24, t.wMilliseconds = ++millisecond;
            return t;
        };
        services.lockRemove = [this, lock, unlock](const std::string& path) {
            removed.push_back(path);
            if (unlock)
                lock.remove(path.c_str());
        };
        return services;
    }

    // A detection whose window never closed: its file stays read-only and locked.
    std::wstring Leftover()
    {
        TestFileList files;
        const DetectionOutcome outcome = DetectInto(files, folder.Path(), Services());
        EXPECT_TRUE(outcome.lockWorks);
        return outcome.path;
    }

    WORD millisecond = 0;
    TempFolder folder;
    TempFolder elsewhere;
    std::vector<std::string> removed;
};

TEST(LeftoverNames, OnlyTheExactTestFileNameCounts)
{
    EXPECT_TRUE(IsTestFileName(L"TamrelDetectFile_20261224093015123"));
    for (const wchar_t* name : {L"TamrelDetectFile_2026122409301512", L"TamrelDetectFile_202612240930151234",
                                L"TamrelDetectFile_20261224093015123.txt", L"tamreldetectfile_20261224093015123",
                                L"TamrelDetectFile_2026122409301512x", L"XTamrelDetectFile_20261224093015123"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_FALSE(IsTestFileName(name));
    }
}

// With the system's final path, and where it names nothing (some network
// shares and volumes, given through the seam since this system always names).
class LeftoversWherever : public Leftovers, public testing::WithParamInterface<bool> {
protected:
    bool FinalPathKnown() const { return GetParam(); }
    DetectionServices ReleaseServices()
    {
        DetectionServices services = Services();
        if (!FinalPathKnown())
            services.finalPath = [](HANDLE) { return std::wstring(); };
        return services;
    }
};

INSTANTIATE_TEST_SUITE_P(FinalPath, LeftoversWherever, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Named" : "NotNamedBySystem";
                         });

TEST_P(LeftoversWherever, GenuineOnesAreUnlockedAndRemovedAndDecoysLeftAsTheyAre)
{
    const std::wstring first = Leftover(), second = Leftover();
    ASSERT_FALSE(DeleteFileW(first.c_str())) << "the leftover is not locked";

    // Decoys: each is left exactly as it is, and never handed to the lock.
    struct Decoy {
        const char* what;
        std::wstring path;
    };
    std::vector<Decoy> decoys = {
        {"right name, other content", folder.Path() + L"TamrelDetectFile_20261224000000101"},
        {"right name and size, other bytes", folder.Path() + L"TamrelDetectFile_20261224000000106"},
        {"a second hard link", folder.Path() + L"TamrelDetectFile_20261224000000102"},
        {"a folder", folder.Path() + L"TamrelDetectFile_20261224000000103"},
        {"a near name", folder.Path() + L"TamrelDetectFile_2026122400000010"},
        {"right content, name with an extension", folder.Path() + L"TamrelDetectFile_20261224000000104.ini"},
    };
    WriteBytes(decoys[0].path, "[test]\r\ntest=other\r\n", FILE_ATTRIBUTE_READONLY);
    WriteBytes(decoys[1].path, "[test]\r\ntest=tesT\r\n", FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(ReadFileBytes(decoys[1].path).size(), kWrittenBytes.size());
    const std::wstring elsewhereFile = elsewhere.Path() + L"kept";
    WriteBytes(elsewhereFile, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(MakeHardLink(decoys[2].path, elsewhereFile));
    ASSERT_TRUE(CreateDirectoryW(decoys[3].path.c_str(), nullptr));
    WriteBytes(decoys[4].path, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    WriteBytes(decoys[5].path, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    // A single link that holds exactly a leftover's bytes, outside the folder:
    // only the link to it stands in the folder.
    const std::wstring single = elsewhere.Path() + L"single";
    WriteBytes(single, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    // This system follows a link whatever the open asks, so only the final
    // path tells a link apart here; on Windows the open at the path does.
    const std::wstring linkPath = folder.Path() + L"TamrelDetectFile_20261224000000105";
    const bool linkDecoy = (!SystemIsWine() || FinalPathKnown()) && MakeSymbolicLink(linkPath, single);
    if (linkDecoy)
        decoys.push_back({"a symbolic link to a file elsewhere", linkPath});
    std::vector<std::pair<DWORD, std::string>> before;
    for (const Decoy& d : decoys)
        before.emplace_back(GetFileAttributesW(d.path.c_str()), ReadFileBytes(d.path));

    const LeftoverCount count = ReleaseLeftovers(folder.Path(), ReleaseServices());

    EXPECT_EQ(count.released, 2);
    EXPECT_EQ(count.failed, 0);
    // The decoys of the tools' exact names are named as left; the others not.
    std::vector<std::wstring> named{decoys[0].path, decoys[1].path, decoys[2].path};
    if (linkDecoy)
        named.push_back(linkPath);
    std::vector<std::wstring> notOwn = count.notOwn;
    std::sort(named.begin(), named.end());
    std::sort(notOwn.begin(), notOwn.end());
    EXPECT_EQ(notOwn, named);
    EXPECT_FALSE(count.AllReleased());
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));
    ASSERT_EQ(removed.size(), 2u) << "a decoy was handed to the lock";
    for (size_t i = 0; i < decoys.size(); ++i) {
        SCOPED_TRACE(decoys[i].what);
        EXPECT_EQ(GetFileAttributesW(decoys[i].path.c_str()), before[i].first);
        EXPECT_EQ(ReadFileBytes(decoys[i].path), before[i].second);
    }
    EXPECT_EQ(ReadFileBytes(elsewhereFile), kWrittenBytes);
    EXPECT_EQ(ReadFileBytes(single), kWrittenBytes) << "the file a link leads to was deleted";
    if (!linkDecoy)
        GTEST_SKIP() << (SystemIsWine() && !FinalPathKnown() ? "the symbolic-link decoy: Wine follows a link whatever the open asks"
                                                               : "the symbolic-link decoy: no symbolic link could be made here");
}

// A symbolic link that keeps a leftover's very bytes as its own data, where
// the system names no final path: only its attributes, read through the
// open that takes the link itself, tell it from a leftover. Wine has no
// reparse points.
TEST_F(Leftovers, LinkThatHoldsALeftoversBytesIsLeftWhereNoFinalPathIsNamed)
{
    if (SystemIsWine())
        GTEST_SKIP() << "Windows only: Wine has no reparse points to keep data beside a link";
    const std::wstring decoy = folder.Path() + L"TamrelDetectFile_20261224000000107";
    const std::wstring single = elsewhere.Path() + L"single";
    WriteBytes(single, kWrittenBytes, FILE_ATTRIBUTE_NORMAL);
    WriteBytes(decoy, kWrittenBytes, FILE_ATTRIBUTE_NORMAL);
    if (!TurnIntoSymbolicLink(decoy, single))
        GTEST_SKIP() << "the system made no symbolic link over a file with data (not NTFS?)";
    ScopedHandle itself(CreateFileW(decoy.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    ASSERT_TRUE(itself) << "error " << GetLastError();
    char bytes[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(itself.Get(), bytes, sizeof bytes, &read, nullptr));
    ASSERT_EQ(std::string(bytes, read), kWrittenBytes) << "the link does not read as a leftover: no decoy";
    itself.Reset();

    DetectionServices services = Services();
    services.finalPath = [](HANDLE) { return std::wstring(); };
    const LeftoverCount count = ReleaseLeftovers(folder.Path(), services);
    EXPECT_EQ(count.released, 0);
    EXPECT_TRUE(removed.empty()) << "the link was handed to the lock";
    EXPECT_TRUE(IsReparsePointAt(decoy)) << "the link was deleted";
    EXPECT_EQ(ReadFileBytes(single), kWrittenBytes);
    DeleteFileW(decoy.c_str());
}

// What a holder or an interrupted run leaves: control files, written or not,
// and a test file that was never written. None was ever the lock's; each is
// removed, and a control stays while its test file is live.
TEST_F(Leftovers, ControlFilesAndUnwrittenTestFilesGoWithoutTheLock)
{
    const std::wstring written = folder.Path() + L"TamrelDetectCtrl_20261224000000201",
                       empty = folder.Path() + L"TamrelDetectCtrl_20261224000000202",
                       unwritten = folder.Path() + L"TamrelDetectFile_20261224000000203",
                       live = folder.Path() + L"TamrelDetectCtrl_20261224000000204",
                       otherBytes = folder.Path() + L"TamrelDetectCtrl_20261224000000205",
                       nearName = folder.Path() + L"TamrelDetectCtrl_2026122400000020";
    WriteBytes(written, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    WriteBytes(empty, "", FILE_ATTRIBUTE_READONLY);
    WriteBytes(unwritten, "", FILE_ATTRIBUTE_NORMAL);
    WriteBytes(live, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    WriteBytes(otherBytes, "[test]\r\ntest=other\r\n", FILE_ATTRIBUTE_READONLY);
    WriteBytes(nearName, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    bool taken = false;
    const LiveMark running = LiveMark::For(TestFileOf(live), &taken);
    ASSERT_FALSE(taken);

    const LeftoverCount count = ReleaseLeftovers(folder.Path(), Services());
    EXPECT_EQ(count.released, 3);
    EXPECT_EQ(count.failed, 0);
    EXPECT_EQ(count.inUse, 1);
    EXPECT_TRUE(removed.empty()) << "a file the lock never had was handed to it";
    for (const std::wstring& gone : {written, empty, unwritten})
        EXPECT_FALSE(FileExists(gone)) << testing::PrintToString(gone);
    for (const std::wstring& kept : {live, otherBytes, nearName})
        EXPECT_TRUE(FileExists(kept)) << testing::PrintToString(kept);
    EXPECT_EQ(ReadFileBytes(otherBytes), "[test]\r\ntest=other\r\n");
}

// A lock that holds its files to itself, shared with no one: the leftover
// cannot even be read until the lock lets go of its name.
TEST_F(Leftovers, OneThatTheLockHoldsToItselfIsReleased)
{
    const std::wstring path = Leftover();
    DetectionServices services = Services();
    // The stand-in's own hold shares reading: put one that shares nothing in its place.
    const std::string ansi(path.begin(), path.end());
    ImportedLockLibrary().remove(ansi.c_str());
    ScopedHandle exclusive(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(exclusive) << "error " << GetLastError();
    ASSERT_FALSE(ScopedHandle(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)))
        << "the file can still be read";
    const LockRemove remove = services.lockRemove;
    services.lockRemove = [&](const std::string& ansi) {
        exclusive.Reset();
        remove(ansi);
    };
    const LeftoverCount count = ReleaseLeftovers(folder.Path(), services);
    EXPECT_EQ(count.released, 1);
    EXPECT_EQ(count.failed, 0);
    EXPECT_EQ(removed.size(), 1u) << "the lock was asked more than once";
    EXPECT_FALSE(FileExists(path));
}

TEST_F(Leftovers, OneThatStaysLockedIsCountedAsNotReleased)
{
    const std::wstring path = Leftover();
    const LeftoverCount count = ReleaseLeftovers(folder.Path(), Services(false));
    EXPECT_EQ(count.released, 0);
    EXPECT_EQ(count.failed, 1);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
        << "the read-only attribute was not put back";
    // Released for real, so that the folder can go.
    EXPECT_EQ(ReleaseLeftovers(folder.Path(), Services()).released, 1);
}

// Another program holds one of two leftovers and shares it with no one: the
// other is released, the held one counts as remaining.
TEST_F(Leftovers, OneHeldByAnotherProgramIsCountedAsNotReleased)
{
    const std::wstring held = Leftover(), free = Leftover();
    // The lock let go of it already (the other program would share with the lock otherwise).
    ImportedLockLibrary().remove(std::string(held.begin(), held.end()).c_str());
    HANDLE other = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << "error " << GetLastError();

    const LeftoverCount count = ReleaseLeftovers(folder.Path(), Services());
    CloseHandle(other);

    EXPECT_EQ(count.released, 1);
    EXPECT_EQ(count.failed, 1);
    EXPECT_TRUE(FileExists(held));
    EXPECT_FALSE(FileExists(free));
    EXPECT_EQ(ReleaseLeftovers(folder.Path(), Services()).released, 1);
}

// What happens at the leftover's name once the lock has let go of it.
// Gone (deleted, or moved away) counts as released: none remains. Swapped
// for another file: that file is left as it is, and the leftover, moved
// away, was not released.
TEST_F(Leftovers, WhatBecomesOfTheNameAfterTheUnlockDecidesTheCount)
{
    const struct {
        const char* what;
        int released, failed;
        bool swapped;
    } cases[] = {
        {"deleted", 1, 0, false},
        {"moved away", 1, 0, false},
        {"moved away and another file put there", 0, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = Leftover();
        const std::wstring away = elsewhere.Path() + L"away" + std::to_wstring(++n);
        DetectionServices services = Services();
        const auto unlock = services.lockRemove;
        services.lockRemove = [&](const std::string& ansi) {
            unlock(ansi);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (std::string(c.what) == "deleted") {
                DeleteFileW(path.c_str());
                return;
            }
            EXPECT_TRUE(MoveFileW(path.c_str(), away.c_str())) << "error " << GetLastError();
            if (c.swapped)
                WriteBytes(path, kWrittenBytes, FILE_ATTRIBUTE_NORMAL);
        };
        const LeftoverCount count = ReleaseLeftovers(folder.Path(), services);
        EXPECT_EQ(count.released, c.released);
        EXPECT_EQ(count.failed, c.failed);
        EXPECT_EQ(FileExists(path), c.swapped);
        if (c.swapped) {
            EXPECT_EQ(ReadFileBytes(path), kWrittenBytes) << "the file put there was changed";
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
}

// A folder that takes the release's delete and keeps the name: the leftover
// still stands, and is counted so.
TEST_F(Leftovers, OneWhoseNameStandsAfterItsDeleteIsNotReleased)
{
    std::string why;
    const std::wstring keeping = FolderThatKeepsDeletedNames(why);
    if (keeping.empty())
        GTEST_SKIP() << why;
    // What a run that ended in the lock's call leaves (no detection ends
    // here: the control's delete, too, leaves its name). A name of this
    // moment, for nothing can be removed from this folder.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::wstring path = TestFilePath(keeping, now);
    WriteBytes(path, kWrittenBytes, FILE_ATTRIBUTE_READONLY);
    const LeftoverCount count = ReleaseLeftovers(keeping, Services());
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(count.released, 0);
    EXPECT_GE(count.failed, 1);  // with what earlier runs left there
}

// A leftover that this account may not open, or that a scanner holds for a
// moment: the first counts as remaining, never as passed over; the second is
// waited for and released.
TEST_F(Leftovers, OneThatCannotBeOpenedRemainsAndOneHeldForAMomentIsReleased)
{
    const std::wstring refused = Leftover();
    ImportedLockLibrary().remove(std::string(refused.begin(), refused.end()).c_str());
    // Unreadable through its access list, which this Wine turns into the file's mode.
    std::optional<DeniedAccess> unreadable(std::in_place, refused, FILE_READ_DATA);
    ScopedHandle probe(CreateFileW(refused.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (probe) {
        GTEST_SKIP() << "this account reads a file that refuses it (root, or a system that applies no access lists): "
                        "the refusal cannot be made";
    }

    const std::wstring passing = Leftover();
    ImportedLockLibrary().remove(std::string(passing.begin(), passing.end()).c_str());
    HANDLE scanner = CreateFileW(passing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(scanner, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    std::jthread letGo([scanner] {
        Sleep(100);
        CloseHandle(scanner);
    });

    const LeftoverCount count = ReleaseLeftovers(folder.Path(), Services());
    letGo.join();
    EXPECT_EQ(count.failed, 1);
    EXPECT_EQ(count.released, 1);
    EXPECT_FALSE(count.AllReleased());
    EXPECT_TRUE(NameExists(refused));
    EXPECT_FALSE(FileExists(passing));

    unreadable.reset();
    EXPECT_EQ(ReleaseLeftovers(folder.Path(), Services()).released, 1);
}

// A running program's test file is never a leftover: its lock must go on
// holding. Once the program is done with it, it is one.
TEST_F(Leftovers, LiveTestFileOfARunningProgramIsLeftToIt)
{
    auto live = std::make_unique<TestFileList>();
    ASSERT_TRUE(DetectInto(*live, folder.Path(), Services()).lockWorks);
    const std::wstring path = live->Item(0).Path();

    const LeftoverCount count = ReleaseLeftovers(folder.Path(), Services());
    EXPECT_EQ(count.inUse, 1);
    EXPECT_EQ(count.released, 0);
    EXPECT_EQ(count.failed, 0);
    EXPECT_TRUE(removed.empty()) << "a live file was taken out of the lock";
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "the lock no longer holds the live file";

    live.reset();  // the program ends without its clean-up
    EXPECT_EQ(ReleaseLeftovers(folder.Path(), Services()).released, 1);
    EXPECT_FALSE(FileExists(path));
}

// Windows sets an owner other than the creator's own only with
// SeRestorePrivilege (Microsoft, "ERROR_INVALID_OWNER" 1307; "Privilege
// Constants"), which an elevated run holds but has disabled: enabled for as
// long as this lasts, and put back as it was.
class RestorePrivilege {
public:
    RestorePrivilege()
    {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_))
            return;
        TOKEN_PRIVILEGES wanted{1, {{{}, SE_PRIVILEGE_ENABLED}}};
        if (!LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.Privileges[0].Luid))
            return;
        DWORD size = sizeof previous_;
        adjusted_ = AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof previous_, &previous_, &size) &&
                    GetLastError() == ERROR_SUCCESS;
    }
    ~RestorePrivilege()
    {
        if (adjusted_)
            AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
        if (token_)
            CloseHandle(token_);
    }
    RestorePrivilege(const RestorePrivilege&) = delete;
    RestorePrivilege& operator=(const RestorePrivilege&) = delete;

private:
    HANDLE token_ = nullptr;
    TOKEN_PRIVILEGES previous_{};
    bool adjusted_ = false;
};

// The account an elevated run shares with the unelevated user, as SDDL.
std::wstring ThisAccount()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    std::wstring text;
    LPWSTR sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = sid;
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// Anyone may make an event in Global\, and a mark's name follows from the
// path. A mark made beforehand by anyone but the tools keeps nothing from
// being released, and a detection at its name takes the next one. This Wine
// gives every object its caller's account, so the owner that Windows would
// name comes through the seam where the row says so.
TEST_F(Leftovers, MarksMadeBeforehandNeitherHideARunningFileNorPinALeftover)
{
    const std::wstring user = ThisAccount();
    ASSERT_FALSE(user.empty());
    const struct {
        const char* what;
        const wchar_t* descriptor;  // of the mark made beforehand
        std::wstring owner;         // as the seam names it; empty: as the system does
        bool inUse;
    } cases[] = {
        {"an access list that shuts the tools out", L"D:", L"", false},
        {"owned by the Users group", L"O:BUD:(A;;GA;;;WD)", L"", false},
        {"made by the user's account, which an elevated run shares", L"D:(A;;GA;;;WD)", user, false},
        {"owned by the Administrators group, as the tools make theirs", L"D:(A;;GA;;;WD)", L"S-1-5-32-544", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring leftover = Leftover();
        // The next detection's name, marked beforehand as well.
        SYSTEMTIME next{};
        next.wYear = 2026, next.wMonth = 12, next.wDay = 24, next.wMilliseconds = static_cast<WORD>(millisecond + 1);
        const std::wstring nextName = TestFilePath(folder.Path(), next);
        std::vector<ScopedHandle> marks;
        for (const std::wstring& path : {leftover, nextName}) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.descriptor, SDDL_REVISION_1, &descriptor,
                                                                             nullptr));
            SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
            DWORD error = 0;
            {
                const RestorePrivilege mayOwn;
                marks.emplace_back(CreateEventW(&attributes, TRUE, FALSE, LiveMarkName(path, true).c_str()));
                error = GetLastError();
            }
            LocalFree(descriptor);
            if (!marks.back() && error == ERROR_INVALID_OWNER)
                GTEST_SKIP() << "this run cannot give a mark another owner than its own: Windows asks for "
                                "SeRestorePrivilege, which only an elevated run holds";
            ASSERT_TRUE(marks.back()) << "error " << error;
        }

        DetectionServices services = Services();
        if (!c.owner.empty())
            services.markOwner = [owner = c.owner](HANDLE) { return owner; };
        const LeftoverCount count = ReleaseLeftovers(folder.Path(), services);
        EXPECT_EQ(count.inUse, c.inUse ? 1 : 0);
        EXPECT_EQ(count.released, c.inUse ? 0 : 1);
        EXPECT_EQ(FileExists(leftover), c.inUse);

        TestFileList files;
        const DetectionOutcome outcome = DetectInto(files, folder.Path(), Services());
        EXPECT_TRUE(outcome.lockWorks);
        EXPECT_NE(outcome.path, nextName) << "a name whose mark someone else made was used";
        marks.clear();
        CleanUpTestFiles(&files, Services());
        ReleaseLeftovers(folder.Path(), Services());
        EXPECT_TRUE(folder.FileNames().empty());
    }
}

TEST(LiveMarkOwner, OnlyTheAdministratorsGroupOrSystemCanHaveMadeOne)
{
    const struct {
        std::wstring owner;
        bool trusted;
    } cases[] = {
        {L"S-1-5-32-544", true},  // Administrators
        {L"S-1-5-18", true},      // SYSTEM
        {L"S-1-5-32-545", false}, // Users
        {L"S-1-1-0", false},      // Everyone
        {L"S-1-5-11", false},     // Authenticated Users
        {L"S-1-5-4", false},      // Interactive
        {ThisAccount(), false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.owner));
        EXPECT_EQ(IsTrustedMarkOwner(c.owner), c.trusted);
    }
}

// The tools' own mark names the Administrators group as its owner, so that
// the check beside the window and the release that follows take it as live.
TEST(LiveMarkOwner, TheToolsOwnMarkIsOwnedByTheAdministratorsGroup)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"TamrelDetectFile_20261224000000301";
    bool taken = true;
    const LiveMark mark = LiveMark::For(path, &taken);
    ASSERT_FALSE(taken);
    ScopedHandle opened(OpenEventW(SYNCHRONIZE | READ_CONTROL, FALSE, LiveMarkName(path, true).c_str()));
    ASSERT_TRUE(opened) << "error " << GetLastError();
    EXPECT_EQ(MarkOwnerOf(opened.Get()), L"S-1-5-32-544");
    EXPECT_TRUE(LiveMark::IsLive(path));
}

}  // namespace

namespace {

// A leftover whose open the system names as standing in another folder (a
// link or a mapping that led the name elsewhere, as the final path tells):
// not the folder's own entry, so it is left, named, and never given to the lock.
TEST_F(Leftovers, OneTheSystemPlacesInAnotherFolderIsLeftAndNamed)
{
    const std::wstring leftover = Leftover();
    ImportedLockLibrary().remove(std::string(leftover.begin(), leftover.end()).c_str());
    removed.clear();
    DetectionServices services = Services();
    const std::wstring name = leftover.substr(leftover.find_last_of(L'\\') + 1);
    const auto real = services.finalPath;
    services.finalPath = [&](HANDLE handle) {
        BY_HANDLE_FILE_INFORMATION info{};
        const bool folderHandle = GetFileInformationByHandle(handle, &info) &&
                                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return folderHandle ? real(handle) : std::wstring(L"\\\\?\\C:\\Elsewhere\\") + name;
    };
    const LeftoverCount count = ReleaseLeftovers(folder.Path(), services);
    EXPECT_EQ(count.released, 0);
    EXPECT_EQ(count.notOwn, std::vector<std::wstring>{leftover});
    EXPECT_TRUE(removed.empty()) << "a file the system places elsewhere was handed to the lock";
    EXPECT_TRUE(FileExists(leftover));
    // Where the system names it in the folder, it goes.
    EXPECT_EQ(ReleaseLeftovers(folder.Path(), Services()).released, 1);
}

}  // namespace
