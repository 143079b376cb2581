#include "lock/LockTest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "lock/DesktopPath.h"
#include "lock/VostrinApi.h"
#include "platform/Exceptions.h"
#include "support/DesktopRedirect.h"
#include "support/LockJournal.h"
#include "support/TempFolder.h"

namespace {

constexpr wchar_t kTitle[] = L"Tamrel Detect Tool";

// A clock that gives the same moment every time, as one set back would.
SYSTEMTIME StoppedClock()
{
    SYSTEMTIME t{};
    t.wYear = 2026, t.wMonth = 5, t.wDay = 6;
    return t;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// Read-only alone; Wine adds the archive bit where Windows does not.
bool IsReadOnlyAlone(const std::wstring& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE)) == FILE_ATTRIBUTE_READONLY;
}

// What the recording services saw, in the order it happened.
struct Event {
    std::string what;  // "append", "remove", "verdict"
    std::wstring path;
    bool existed;
    bool readOnly;
    int recordedBefore;  // entries in the list when it happened; -1 while the list is absent
    std::wstring text;
};

class LockTestFixture : public testing::Test {
protected:
    // A detection against the folder's "desktop", the given lock and a box that records.
    LockTestServices Services(bool lockHolds)
    {
        LockTestServices s = LockTestServices::System();
        s.desktopPath = [this] { return folder.Path(); };
        const auto record = [this](const char* what, const std::wstring& path) {
            const DWORD a = Attributes(path);
            events.push_back({what, path, a != INVALID_FILE_ATTRIBUTES,
                              a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0, Recorded(), {}});
        };
        s.lockAppend = [=](const std::wstring& path) {
            record("append", path);
            if (lockHolds)
                LockAppend(path);
        };
        s.lockRemove = [=](const std::wstring& path) {
            record("remove", path);
            if (lockHolds)
                LockRemove(path);
        };
        s.showVerdict = [this](HWND owner, const std::wstring& text, const std::wstring& caption) {
            EXPECT_EQ(owner, kOwner);
            EXPECT_EQ(caption, kTitle);
            events.push_back({"verdict", {}, false, false, Recorded(), text});
        };
        return s;
    }

    int Recorded() const { return testFiles ? testFiles->Count() : -1; }

    std::vector<Event> Only(const std::string& what) const
    {
        std::vector<Event> selected;
        for (const Event& e : events)
            if (e.what == what)
                selected.push_back(e);
        return selected;
    }

    static inline const HWND kOwner = reinterpret_cast<HWND>(0x1234);
    TempFolder folder;
    std::unique_ptr<TStringList> testFiles;
    std::vector<Event> events;
};

TEST_F(LockTestFixture, TestFileIsNamedFromTheDesktopAndTheLocalTime)
{
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 16;
    t.wMinute = 45;
    t.wSecond = 9;
    t.wMilliseconds = 50;
    EXPECT_EQ(TestFilePath(L"C:\\Desk\\", t), L"C:\\Desk\\TamrelDetectFile_20260307164509050");

    LockTestServices services = Services(false);
    services.localTime = [t] { return t; };
    RunDetection(kOwner, kTitle, testFiles, services);
    ASSERT_TRUE(testFiles);
    EXPECT_EQ(testFiles->Strings(0), folder.Path() + L"TamrelDetectFile_20260307164509050");
}

TEST_F(LockTestFixture, HoldingLockMeansWorksAndTheFileStays)
{
    RunDetection(kOwner, kTitle, testFiles, Services(true));

    ASSERT_TRUE(testFiles);
    ASSERT_EQ(testFiles->Count(), 1);
    const std::wstring path = testFiles->Strings(0);
    const auto verdicts = Only("verdict");
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].text, L"Tamrel works properly");
    EXPECT_EQ(verdicts[0].recordedBefore, -1) << "path recorded before the verdict was shown";
    EXPECT_TRUE(IsReadOnlyAlone(path)) << std::hex << Attributes(path);
    const std::string bytes = ReadFileBytes(path);
    EXPECT_NE(bytes.find("[test]"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("test=test"), std::string::npos) << bytes;
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "the file is not under the lock";

    CleanUpTestFiles(testFiles.get(), Services(true));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(testFiles->Count(), 1) << "the clean-up keeps the list";
}

TEST_F(LockTestFixture, LockThatDoesNotHoldMeansNotWorkingAndTheFileIsGone)
{
    RunDetection(kOwner, kTitle, testFiles, Services(false));
    RunDetection(kOwner, kTitle, testFiles, Services(false));

    const auto verdicts = Only("verdict");
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].text, L"Tamrel is not working properly");
    EXPECT_EQ(verdicts[0].recordedBefore, -1);
    EXPECT_EQ(verdicts[1].recordedBefore, 1) << "second path recorded before its verdict";
    ASSERT_EQ(testFiles->Count(), 2);
    EXPECT_FALSE(FileExists(testFiles->Strings(0)));
    EXPECT_TRUE(folder.FileNames().empty());
}

TEST_F(LockTestFixture, LockIsAskedForAReadOnlyFileBeforeTheDelete)
{
    RunDetection(kOwner, kTitle, testFiles, Services(false));

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "append");
    EXPECT_EQ(events[0].path, testFiles->Strings(0));
    EXPECT_TRUE(events[0].existed);
    EXPECT_TRUE(events[0].readOnly);
    // The file was there at the lock call and is gone now: the delete came after.
    EXPECT_FALSE(FileExists(testFiles->Strings(0)));
    EXPECT_EQ(events[1].what, "verdict");
}

TEST_F(LockTestFixture, CleanUpFinishesEachEntryInOrderBeforeTheNext)
{
    // Distinct times so that three files stand side by side.
    WORD ms = 0;
    LockTestServices services = Services(true);
    services.localTime = [&ms] {
        SYSTEMTIME t{};
        t.wYear = 2026, t.wMonth = 1, t.wDay = 2, t.wHour = 3, t.wMinute = 4, t.wSecond = 5, t.wMilliseconds = ++ms;
        return t;
    };
    for (int i = 0; i < 3; ++i)
        RunDetection(kOwner, kTitle, testFiles, services);
    ASSERT_EQ(testFiles->Count(), 3);
    ASSERT_EQ(folder.FileNames().size(), 3u);

    // At each unlock: this entry untouched, every earlier entry already deleted.
    struct Seen {
        std::wstring path;
        bool readOnlyAndPresent;
        bool earlierGone;
    };
    std::vector<Seen> seen;
    services.lockRemove = [&](const std::wstring& path) {
        bool earlierGone = true;
        for (size_t i = 0; i < seen.size(); ++i)
            earlierGone = earlierGone && !FileExists(seen[i].path);
        seen.push_back({path, IsReadOnlyAlone(path), earlierGone});
        LockRemove(path);
    };
    CleanUpTestFiles(testFiles.get(), services);

    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].path, testFiles->Strings(i));
        EXPECT_TRUE(seen[i].readOnlyAndPresent) << "attributes changed or file deleted before unlock";
        EXPECT_TRUE(seen[i].earlierGone) << "an earlier entry was not finished";
    }
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_EQ(testFiles->Count(), 3);
}

TEST_F(LockTestFixture, AbsentListDoesNothingAtAll)
{
    const std::wstring bystander = folder.Path() + L"TamrelDetectFile_20260101000000000";
    CloseHandle(CreateFileW(bystander.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr));

    CleanUpTestFiles(nullptr, Services(true));

    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(IsReadOnlyAlone(bystander));
}

TEST_F(LockTestFixture, RepeatedPathIsRecordedAndCleanedTwice)
{
    LockTestServices services = Services(false);
    services.localTime = StoppedClock;
    RunDetection(kOwner, kTitle, testFiles, services);
    RunDetection(kOwner, kTitle, testFiles, services);
    ASSERT_EQ(testFiles->Count(), 2);
    EXPECT_EQ(testFiles->Strings(0), testFiles->Strings(1));
    events.clear();

    CleanUpTestFiles(testFiles.get(), services);

    const auto removes = Only("remove");
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(removes[1].path, removes[0].path);
    EXPECT_FALSE(removes[1].existed);
}

TEST_F(LockTestFixture, RepeatedPathOfASurvivingFileIsRefusedOrHeldTwice)
{
    LockTestServices services = Services(true);
    services.localTime = StoppedClock;
    RunDetection(kOwner, kTitle, testFiles, services);
    // Windows refuses the write into the read-only file; Wine run as root does not.
    bool refused = false;
    try {
        RunDetection(kOwner, kTitle, testFiles, services);
    } catch (const EIniFileException&) {
        refused = true;
    }
    EXPECT_EQ(testFiles->Count(), refused ? 1 : 2);
    EXPECT_EQ(Only("verdict").size(), refused ? 1u : 2u);
    EXPECT_EQ(Only("append").size(), refused ? 1u : 2u);
    CleanUpTestFiles(testFiles.get(), services);
    EXPECT_TRUE(folder.FileNames().empty()) << "a second hold outlived the clean-up";
}

TEST_F(LockTestFixture, RefusedWriteStopsBeforeTheLockAndRecordsNothing)
{
    LockTestServices services = Services(true);
    const std::wstring missing = folder.Path() + L"missing\\";
    services.desktopPath = [&] { return missing; };
    try {
        RunDetection(kOwner, kTitle, testFiles, services);
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        ASSERT_EQ(e.Message().rfind(L"Unable to write to " + missing + L"TamrelDetectFile_", 0), 0u)
            << testing::PrintToString(e.Message());
        EXPECT_EQ(e.Message().size(), std::wstring(L"Unable to write to ").size() + missing.size() + 17 + 17);
    }
    EXPECT_TRUE(events.empty()) << "lock called or verdict shown";
    EXPECT_FALSE(testFiles) << "list created";

    // The next detection runs normally.
    RunDetection(kOwner, kTitle, testFiles, Services(true));
    ASSERT_TRUE(testFiles);
    EXPECT_EQ(testFiles->Count(), 1);
    EXPECT_EQ(Only("verdict").at(0).text, L"Tamrel works properly");
    CleanUpTestFiles(testFiles.get(), Services(true));
}

TEST_F(LockTestFixture, FailedDesktopLookupWritesNothing)
{
    LockTestServices services = Services(true);
    services.desktopPath = GetDesktopPath;
    const std::wstring gone = folder.Path() + L"gone";
    DesktopRedirect redirect(gone);
    EXPECT_THROW(RunDetection(kOwner, kTitle, testFiles, services), Exception);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(testFiles);
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_FALSE(FileExists(L"\\TamrelDetectFile_"));
}

TEST(LockTest, SystemDetectionUsesTheRealDesktopOfThisPrefix)
{
    // The test run's own prefix and home: never the user's real desktop.
    LockJournal journal;
    std::unique_ptr<TStringList> files;
    LockTestServices services = LockTestServices::System();
    std::wstring verdict;
    services.showVerdict = [&](HWND, const std::wstring& text, const std::wstring&) { verdict = text; };
    RunDetection(nullptr, kTitle, files, services);
    ASSERT_TRUE(files);
    const std::wstring path = files->Strings(0);
    EXPECT_EQ(path.rfind(GetDesktopPath() + L"TamrelDetectFile_", 0), 0u);
    EXPECT_EQ(verdict, L"Tamrel works properly");
    EXPECT_TRUE(IsReadOnlyAlone(path));
    CleanUpTestFiles(files.get(), services);
    EXPECT_FALSE(FileExists(path));
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation + calls[0].fileState, "appendreadonly");
    EXPECT_TRUE(calls[0].held);
    EXPECT_EQ(calls[1].operation + calls[1].fileState, "removereadonly");
    EXPECT_TRUE(calls[1].held);
}

}  // namespace
