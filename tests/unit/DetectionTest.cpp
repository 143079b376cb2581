#include "lock/Detection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "lock/DesktopPath.h"
#include "lock/FileThroughHandle.h"
#include "lock/HolderWait.h"
#include "lock/LiveMark.h"
#include "lock/CleanUp.h"
#include "platform/Exceptions.h"
#include "platform/Handle.h"
#include "support/Detect.h"
#include "support/DeniedAccess.h"
#include "support/DesktopRedirect.h"
#include "support/Links.h"
#include "support/LockJournal.h"
#include "support/TempFolder.h"

namespace {

// What the INI writer writes for [test] test=test, spelled out here and not
// taken from the tool.
const std::string kWrittenBytes = "[test]\r\ntest=test\r\n";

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

// The test folders' paths are plain ASCII: the ANSI bytes widen back to the path.
std::wstring Widened(const std::string& ansi) { return std::wstring(ansi.begin(), ansi.end()); }

// What the recording lock saw, in the order it happened.
struct LockEvent {
    std::string what;  // "append", "remove"
    std::string ansiPath;
    bool existed;
    bool readOnly;
};

// Another program's open of a file, sharing read and write but not delete,
// made `afterMs` from now (a program that opens new files late) and let go
// `ms` after it (INFINITE: when the hold ends), by a thread of its own. With
// `reopenMs`, each open lasts that long and the file is opened again at once,
// as long as the hold lasts: the file is free only between two opens.
class TimedHold {
public:
    TimedHold(const std::wstring& path, DWORD ms, DWORD afterMs = 0, DWORD reopenMs = 0)
        : letGo_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), opened_(afterMs == 0 && Open(path)),
          thread_([this, path, ms, afterMs, reopenMs] {
              if (afterMs != 0 && (WaitForSingleObject(letGo_.Get(), afterMs) != WAIT_TIMEOUT || !OpenOnceFree(path)))
                  return;
              opened_ = true;
              if (reopenMs == 0) {
                  WaitForSingleObject(letGo_.Get(), ms);
              } else {
                  const ULONGLONG end = ms == INFINITE ? ~0ull : GetTickCount64() + ms;
                  while (WaitForSingleObject(letGo_.Get(), reopenMs) == WAIT_TIMEOUT && GetTickCount64() < end) {
                      file_.Reset();
                      ++reopenings_;
                      if (!OpenOnceFree(path))
                          break;
                  }
              }
              file_.Reset();
          })
    {
    }
    ~TimedHold()
    {
        SetEvent(letGo_.Get());
        thread_.join();
    }
    TimedHold(const TimedHold&) = delete;
    TimedHold& operator=(const TimedHold&) = delete;

    bool Opened() const { return opened_; }
    // How often it let go to open the file again.
    int Reopenings() const { return reopenings_; }

private:
    bool Open(const std::wstring& path)
    {
        file_ = ScopedHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
        return static_cast<bool>(file_);
    }
    // Refused for sharing while another open stands (the tool's brief look
    // at the file): tried again at once, until the hold ends.
    bool OpenOnceFree(const std::wstring& path)
    {
        while (!Open(path) && GetLastError() == ERROR_SHARING_VIOLATION &&
               WaitForSingleObject(letGo_.Get(), 0) == WAIT_TIMEOUT)
            SwitchToThread();
        return static_cast<bool>(file_);
    }

    ScopedHandle file_;
    ScopedHandle letGo_;
    std::atomic<bool> opened_;
    std::atomic<int> reopenings_ = 0;
    std::thread thread_;
};

// The holders here are mostly threads of this process, which no answer of
// the system can tell from a lock inside it: the control alone decides.
void WithoutSystemAnswer(DetectionServices& s)
{
    s.processesUsing = {};
    s.handlesOnFile = {};
}

class DetectionFixture : public testing::Test {
protected:
    // The real stand-in lock (or none), recording each call with the file's state.
    DetectionServices Services(bool lockHolds)
    {
        const LockLibrary lock = ImportedLockLibrary();
        DetectionServices s = DetectionServices::For(lock);
        const auto record = [this](const char* what, const std::string& ansi) {
            const DWORD a = Attributes(Widened(ansi));
            events.push_back({what, ansi, a != INVALID_FILE_ATTRIBUTES,
                              a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0});
        };
        s.lockAppend = [=](const std::string& path) {
            record("append", path);
            if (lockHolds)
                lock.append(path.c_str());
        };
        s.lockRemove = [=](const std::string& path) {
            record("remove", path);
            if (lockHolds)
                lock.remove(path.c_str());
        };
        return s;
    }

    // The check's services, where a program opens the test file as the lock
    // takes it and holds it into `held` (TimedHold's `ms` and `reopenMs`).
    DetectionServices CheckBesideAHolder(bool lockHolds, std::optional<TimedHold>& held, DWORD ms, DWORD reopenMs = 0)
    {
        DetectionServices s = Services(lockHolds);
        WithoutSystemAnswer(s);
        s.provesAtRelease = true;
        s.lockAppend = [append = s.lockAppend, &held, ms, reopenMs](const std::string& ansi) {
            append(ansi);
            held.emplace(Widened(ansi), ms, 0, reopenMs);
        };
        return s;
    }

    // A detection recorded as the window records it.
    bool Detect(const DetectionServices& services)
    {
        if (!files)
            files = std::make_unique<TestFileList>();
        return DetectInto(*files, folder.Path(), services).lockWorks;
    }

    std::vector<LockEvent> Only(const std::string& what) const
    {
        std::vector<LockEvent> selected;
        for (const LockEvent& e : events)
            if (e.what == what)
                selected.push_back(e);
        return selected;
    }

    TempFolder folder;
    std::unique_ptr<TestFileList> files;
    std::vector<LockEvent> events;
};

TEST_F(DetectionFixture, TestFileIsNamedFromTheFolderAndTheLocalTime)
{
    SYSTEMTIME t{};
    t.wYear = 2026, t.wMonth = 3, t.wDay = 7, t.wHour = 16, t.wMinute = 45, t.wSecond = 9, t.wMilliseconds = 50;
    EXPECT_EQ(TestFilePath(L"C:\\Desk\\", t), L"C:\\Desk\\TamrelDetectFile_20260307164509050");

    DetectionServices services = Services(false);
    services.localTime = [t] { return t; };
    Detect(services);
    EXPECT_EQ(files->Item(0).Path(), folder.Path() + L"TamrelDetectFile_20260307164509050");
    EXPECT_EQ(Widened(files->Item(0).AnsiPath()), files->Item(0).Path());
}

// Another program that has the folder open for a moment, sharing nothing,
// is waited for; a folder that takes files but refuses a listing (a drop
// box) takes the tool's.
TEST_F(DetectionFixture, FolderHeldForAMomentOrRefusingAListingStillGivesAVerdict)
{
    {
        ScopedHandle other(CreateFileW(folder.Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(other) << GetLastError();
        ASSERT_FALSE(HeldFolder::Open(folder.Path())) << "the other open does not keep the tool's out";
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Joined however the detection ends: an error fails this test alone.
        std::jthread letsGo([&other] {
            Sleep(100);  // the other program's own time
            other.Reset();
        });
        bool works = false;
        try {
            works = Detect(Services(true));
        } catch (const Exception& e) {
            ADD_FAILURE() << testing::PrintToString(e.Message());
        }
        letsGo.join();
        EXPECT_TRUE(works);
        CleanUpTestFiles(files.get(), Services(true));
        EXPECT_TRUE(folder.FileNames().empty());
    }
    DeniedAccess noListing(folder.Path(), FILE_LIST_DIRECTORY);
    ASSERT_TRUE(noListing.Written());
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW((folder.Path() + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    ASSERT_EQ(find, INVALID_HANDLE_VALUE) << "the folder still lists";
    if (SystemIsWine())
        GTEST_SKIP() << "the refused listing: this Wine turns it into the host folder's mode, which then refuses "
                        "every new file too (\"Unable to write to\")";
    files.reset();
    try {
        EXPECT_FALSE(Detect(Services(false)));
    } catch (const Exception& e) {
        ADD_FAILURE() << testing::PrintToString(e.Message());
    }
    CleanUpTestFiles(files.get(), Services(false));
}

TEST_F(DetectionFixture, HoldingLockMeansWorksAndTheFileStays)
{
    EXPECT_TRUE(Detect(Services(true)));

    const std::wstring path = files->Item(0).Path();
    EXPECT_TRUE(IsReadOnlyAlone(path)) << std::hex << Attributes(path);
    EXPECT_EQ(ReadFileBytes(path), kWrittenBytes);
    EXPECT_FALSE(DeleteFileW(path.c_str())) << "the file is not under the lock";

    CleanUpTestFiles(files.get(), Services(true));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(files->Count(), 1) << "the clean-up keeps the list";
    EXPECT_TRUE(folder.FileNames().empty());
}

TEST_F(DetectionFixture, LockThatDoesNotHoldMeansNotWorkingAndTheFileIsGone)
{
    EXPECT_FALSE(Detect(Services(false)));
    EXPECT_FALSE(Detect(Services(false)));

    ASSERT_EQ(files->Count(), 2);
    EXPECT_FALSE(FileExists(files->Item(0).Path()));
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_FALSE(files->Item(0).Held()) << "a deleted file is still followed";
}

TEST_F(DetectionFixture, LockIsAskedForTheReadOnlyFileBeforeTheDelete)
{
    Detect(Services(false));

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "append");
    EXPECT_EQ(events[0].ansiPath, files->Item(0).AnsiPath());
    EXPECT_TRUE(events[0].existed);
    EXPECT_TRUE(events[0].readOnly);
    // The file was there at the lock call and is gone now: the delete came after.
    EXPECT_FALSE(FileExists(files->Item(0).Path()));
}

TEST_F(DetectionFixture, CleanUpFinishesEachEntryInOrderBeforeTheNext)
{
    // Distinct times so that three files stand side by side.
    WORD ms = 0;
    DetectionServices services = Services(true);
    services.localTime = [&ms] {
        SYSTEMTIME t = StoppedClock();
        t.wMilliseconds = ++ms;
        return t;
    };
    for (int i = 0; i < 3; ++i)
        Detect(services);
    ASSERT_EQ(folder.FileNames().size(), 3u);

    // At each unlock: this entry untouched, every earlier entry already deleted.
    struct Seen {
        std::wstring path;
        bool readOnlyAndPresent;
        bool earlierGone;
    };
    std::vector<Seen> seen;
    const LockLibrary lock = ImportedLockLibrary();
    services.lockRemove = [&](const std::string& ansi) {
        bool earlierGone = true;
        for (const Seen& earlier : seen)
            earlierGone = earlierGone && !FileExists(earlier.path);
        seen.push_back({Widened(ansi), IsReadOnlyAlone(Widened(ansi)), earlierGone});
        lock.remove(ansi.c_str());
    };
    CleanUpTestFiles(files.get(), services);

    ASSERT_EQ(seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].path, files->Item(i).Path());
        EXPECT_TRUE(seen[i].readOnlyAndPresent) << "attributes changed or file deleted before unlock";
        EXPECT_TRUE(seen[i].earlierGone) << "an earlier entry was not finished";
    }
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_EQ(files->Count(), 3);
}

TEST_F(DetectionFixture, AbsentListDoesNothingAtAll)
{
    const std::wstring bystander = folder.Path() + L"TamrelDetectFile_20260101000000000";
    CloseHandle(CreateFileW(bystander.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr));

    CleanUpTestFiles(nullptr, Services(true));

    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(IsReadOnlyAlone(bystander));
}

TEST_F(DetectionFixture, RepeatedPathAfterADeleteIsRecordedAndUnlockedTwice)
{
    DetectionServices services = Services(false);
    services.localTime = StoppedClock;
    Detect(services);
    Detect(services);  // the first file is gone: the name is free again
    ASSERT_EQ(files->Count(), 2);
    EXPECT_EQ(files->Item(0).Path(), files->Item(1).Path());
    events.clear();

    CleanUpTestFiles(files.get(), services);

    const auto removes = Only("remove");
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(removes[1].ansiPath, removes[0].ansiPath);
    EXPECT_FALSE(removes[1].existed);
}

TEST_F(DetectionFixture, RepeatedMomentOfASurvivingFileMovesOnToTheNextMillisecond)
{
    DetectionServices services = Services(true);
    services.localTime = StoppedClock;
    Detect(services);
    // The name is taken by the first test file: only a fresh file is written,
    // at the next millisecond's name, however long the clock stands still.
    EXPECT_TRUE(Detect(services));
    ASSERT_EQ(files->Count(), 2);
    SYSTEMTIME next = StoppedClock();
    next.wMilliseconds = 1;
    EXPECT_EQ(files->Item(1).Path(), TestFilePath(folder.Path(), next));
    EXPECT_EQ(Only("append").size(), 2u);
    EXPECT_TRUE(IsReadOnlyAlone(files->Item(0).Path())) << "the first file was touched";
    EXPECT_EQ(ReadFileBytes(files->Item(0).Path()), kWrittenBytes);
    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
}

// Every name of the naming time taken, by a file or by another run's mark:
// the line says so rather than blame the folder, and a control that a
// program holds by then goes to the clean-up.
TEST_F(DetectionFixture, EveryNameTakenSaysSoAndHandsOverAHeldControl)
{
    for (const bool byMark : {true, false}) {
        SCOPED_TRACE(byMark ? "the test file's mark made by another run" : "a file at the test file's name");
        DetectionServices services = Services(false);
        services.localTime = StoppedClock;
        services.namingMs = 0;  // the one name of this moment
        const std::wstring path = TestFilePath(folder.Path(), StoppedClock());
        ScopedHandle mark;
        if (byMark)
            mark = ScopedHandle(CreateEventW(nullptr, TRUE, FALSE, LiveMarkName(path, true).c_str()));
        else
            mark = ScopedHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(mark) << GetLastError();
        if (!byMark)
            mark.Reset();
        // A program that opens the control as it appears, without sharing its delete.
        ScopedHandle holder;
        services.fileSteps.reopen = [&](HANDLE file, DWORD access, DWORD share) {
            const HANDLE second = ReOpenFile(file, access, share, 0);
            if (!holder)
                holder = ScopedHandle(ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
            return second;
        };
        TestFileList kept;
        try {
            DetectInto(kept, folder.Path(), services);
            ADD_FAILURE() << "a verdict was given";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), L"Unable to test " + path + L": every name for 0 s was taken by other files or marks");
        }
        ASSERT_TRUE(holder) << "the control was never held";
        EXPECT_TRUE(events.empty()) << "the lock was asked";
        ASSERT_EQ(kept.Count(), 1) << "the held control was not handed to the clean-up";
        EXPECT_EQ(kept.Item(0).Path(), ControlFileOf(path));
        holder.Reset();
        CleanUpTestFiles(&kept, services);
        if (!byMark)
            DeleteFileW(path.c_str());
        EXPECT_TRUE(folder.FileNames().empty()) << "left: " << testing::PrintToString(folder.FileNames());
    }
}

TEST_F(DetectionFixture, RefusedWriteStopsBeforeTheLockAndTheNextDetectionRuns)
{
    const std::wstring missing = folder.Path() + L"missing\\";
    DetectionServices services = Services(true);
    services.localTime = StoppedClock;
    try {
        TestFileList none;
        DetectInto(none, missing, services);
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        // This moment's name: a refused write is no taken name.
        EXPECT_EQ(e.Message(), L"Unable to write to " + TestFilePath(missing, StoppedClock()));
    }
    EXPECT_TRUE(events.empty()) << "lock called";

    EXPECT_TRUE(Detect(Services(true)));
    CleanUpTestFiles(files.get(), Services(true));
}

// The folder looked up is a file by the time the detection holds it: as for
// a missing folder, a refused write, and nothing written or asked of the lock.
// (A link or junction there, which Windows opens as itself, is no verdict
// either: HeldFolder refuses it, which this Wine cannot show, as it follows links.)
TEST_F(DetectionFixture, FolderReplacedByAFileAsTheTestBeganWritesNothing)
{
    const std::wstring replaced = folder.Path() + L"desk";
    ScopedHandle(CreateFileW(replaced.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    DetectionServices services = Services(true);
    services.localTime = StoppedClock;
    try {
        TestFileList none;
        DetectInto(none, replaced + L"\\", services);
        FAIL() << "no error raised";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), L"Unable to write to " + TestFilePath(replaced + L"\\", StoppedClock()));
    }
    EXPECT_TRUE(events.empty()) << "lock called";
    EXPECT_EQ(folder.FileNames(), std::vector<std::wstring>{L"desk"});
}

TEST_F(DetectionFixture, PathWithoutAnExactAnsiFormWritesNothing)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "these names are outside code page 1252, which this system does not use";
    // A look-alike of "L", and a full-width backslash that best fit turns into
    // a real one, so that the lock would get "d\..\..".
    for (const wchar_t* name : {L"\u0141ukasz", L"d\uff3c..\uff3c.."}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::wstring desktop = folder.Path() + name + L"\\";
        ASSERT_TRUE(CreateDirectoryW(desktop.c_str(), nullptr));
        try {
            TestFileList none;
            DetectInto(none, desktop, Services(true));
            ADD_FAILURE() << "no error raised";
        } catch (const EIniFileException&) {
            ADD_FAILURE() << "written before the path was checked";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind(L"Unable to test " + desktop + L"TamrelDetectFile_", 0), 0u)
                << testing::PrintToString(e.Message());
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((desktop + L"TamrelDetectFile_*").c_str(), &data);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a test file was written";
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(DetectionFixture, FailedDesktopLookupWritesNothing)
{
    DesktopRedirect redirect(folder.Path() + L"gone");
    TestFileList none;
    EXPECT_THROW(RunDetection(GetDesktopPath, Services(true), [&none](TestFile&& f) { none.Add(std::move(f)); }),
                 Exception);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_FALSE(FileExists(L"\\TamrelDetectFile_"));
}

TEST_F(DetectionFixture, TimeIsReadBeforeTheFolderIsLookedUp)
{
    std::vector<std::string> order;
    DetectionServices services = Services(false);
    services.localTime = [&order] {
        order.push_back("time");
        return StoppedClock();
    };
    files = std::make_unique<TestFileList>();
    RunDetection(
        [&] {
            order.push_back("folder");
            return folder.Path();
        },
        services, [this](TestFile&& f) { files->Add(std::move(f)); });
    EXPECT_EQ(order, (std::vector<std::string>{"time", "folder"}));
}

// A file that the detection made and then could not use: removed at once,
// no verdict, the lock never asked.
// The second handle on a new file refused (as at a process's handle limit),
// for the control and for the test file: what was made goes at once, and
// the error is the refused write, with nothing left behind.
TEST_F(DetectionFixture, FailureRightAfterTheCreationLeavesNothing)
{
    for (const int refusedAt : {1, 2}) {
        SCOPED_TRACE(refusedAt == 1 ? "the control's second handle" : "the test file's second handle");
        events.clear();
        DetectionServices services = Services(true);
        int reopened = 0;
        services.fileSteps.reopen = [&](HANDLE file, DWORD access, DWORD share) {
            if (++reopened == refusedAt) {
                SetLastError(ERROR_TOO_MANY_OPEN_FILES);
                return INVALID_HANDLE_VALUE;
            }
            return ReOpenFile(file, access, share, 0);
        };
        TestFileList kept;
        try {
            DetectInto(kept, folder.Path(), services);
            ADD_FAILURE() << "a verdict was given";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind(L"Unable to write to " + folder.Path() + L"TamrelDetectFile_", 0), 0u)
                << testing::PrintToString(e.Message());
            EXPECT_EQ(e.Message().find(L"could not be removed"), std::wstring::npos) << testing::PrintToString(e.Message());
        }
        EXPECT_EQ(reopened, refusedAt);
        EXPECT_TRUE(events.empty()) << "the lock was asked";
        CleanUpTestFiles(&kept, services);
        EXPECT_TRUE(folder.FileNames().empty()) << "left: " << testing::PrintToString(folder.FileNames());
    }
}

TEST_F(DetectionFixture, RefusalAfterTheFileWasMadeRemovesItAndAsksNoLock)
{
    const TestFileSteps platform = TestFileSteps::Platform();
    // The message: its start before the path, and what follows the path.
    const struct {
        const char* what;
        std::function<void(const std::wstring&)> write;
        std::function<bool(HANDLE, DWORD)> setAttributes;
        std::wstring before, after;
    } cases[] = {
        {"the writer refuses", [](const std::wstring& p) { throw EIniFileException(L"Unable to write to " + p); },
         platform.setAttributes, L"Unable to write to ", L""},
        {"the writer leaves other bytes",
         [&](const std::wstring& p) {
             platform.writeEntry(p);
             WritePrivateProfileStringW(L"test", L"other", L"value", p.c_str());
         },
         // The control is written first, and checked first.
         platform.setAttributes, L"Unable to write to ",
         L"; the control file the tool made does not hold the entry written to its path, which may have gone to "
         L"another file of that name"},
        {"read-only is refused", platform.writeEntry,
         [&](HANDLE file, DWORD attributes) {
             if (attributes == FILE_ATTRIBUTE_READONLY) {
                 SetLastError(ERROR_ACCESS_DENIED);
                 return false;
             }
             return platform.setAttributes(file, attributes);
         },
         // The control takes each step first.
         L"Unable to test ", L": the control file cannot be made read-only (system error 5)"},
    };
    WORD millisecond = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own for each case: the INI writer may cache a file by name.
        SYSTEMTIME now = StoppedClock();
        now.wMilliseconds = ++millisecond;
        const std::wstring path = TestFilePath(folder.Path(), now);
        DetectionServices services = Services(true);
        services.localTime = [now] { return now; };
        services.fileSteps.writeEntry = c.write;
        services.fileSteps.setAttributes = c.setAttributes;
        TestFileList kept;
        try {
            DetectInto(kept, folder.Path(), services);
            ADD_FAILURE() << "a verdict was given";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.before + path + c.after);
        }
        EXPECT_TRUE(events.empty()) << "the lock was asked";
        EXPECT_EQ(kept.Count(), 0);
        EXPECT_TRUE(folder.FileNames().empty()) << "the test file was left behind";
    }
}

// A scanner or an indexer opens the new file without delete sharing: a
// refused delete would be its doing, not the lock's.
TEST_F(DetectionFixture, FileThatTheDeleteCannotReachBeforeTheLockIsAnErrorNotAVerdict)
{
    for (bool lockHolds : {false, true}) {
        SCOPED_TRACE(lockHolds ? "holding lock" : "lock that holds nothing");
        events.clear();
        DetectionServices services = Services(lockHolds);
        // It holds each new file, the control beside the test file too.
        std::vector<ScopedHandle> scanner;
        services.fileSteps.writeEntry = [&](const std::wstring& p) {
            TestFileSteps::Platform().writeEntry(p);
            scanner.emplace_back(CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        };
        TestFileList kept;
        try {
            DetectInto(kept, folder.Path(), services);
            ADD_FAILURE() << "a verdict was given";
        } catch (const Exception& e) {
            ASSERT_EQ(kept.Count(), 1) << "the file that could not be removed was not kept for the clean-up";
            EXPECT_EQ(e.Message(), L"Unable to test " + kept.Item(0).Path() +
                                       L": the tool cannot delete its control file even without the lock (system error 32)" +
                                       L"; another program may hold it open");
        }
        ASSERT_EQ(scanner.size(), 2u);
        EXPECT_TRUE(scanner[0] && scanner[1]) << "error " << GetLastError();
        EXPECT_TRUE(events.empty()) << "the lock was asked";
        EXPECT_EQ(folder.FileNames().size(), 2u) << "the test file and its control";

        // Once the scanner lets go, the clean-up removes both; the lock never had them.
        scanner.clear();
        CleanUpTestFiles(&kept, services);
        EXPECT_TRUE(folder.FileNames().empty());
        EXPECT_TRUE(events.empty()) << "a path the lock never had was handed to it";
    }
}

// The window's watch on a machine that gives its thread little time: each
// pause between two watches lasts long, so that the tries cover little of
// the holder's bound. A refusal then counts only once the watch has covered
// enough of it, later; where it never can, no verdict comes, since a
// program that keeps reopening the file would have gone unseen.
TEST_F(DetectionFixture, RefusalCountsOnlyOnceTheWatchHasCoveredTheBound)
{
    const struct {
        const char* what;
        PauseHook pause;
        bool lockHolds, reopened;
        std::optional<bool> verdict;  // none: could not tell
    } cases[] = {
        {"a third of the time watched: works, later", [](DWORD) { Sleep(20); }, true, false, true},
        {"a tenth of the time watched: no verdict", [](DWORD) { Sleep(100); }, true, false, std::nullopt},
        {"a tenth of the time watched, test file reopened every 100 ms, lock that holds nothing",
         [](DWORD) { Sleep(100); }, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files.reset();
        DetectionServices services = Services(c.lockHolds);
        WithoutSystemAnswer(services);
        std::optional<TimedHold> reopening;
        if (c.reopened)
            services.fileSteps.writeEntry = [&](const std::wstring& p) {
                TestFileSteps::Platform().writeEntry(p);
                if (p.find(L"TamrelDetectFile_") != std::wstring::npos)
                    reopening.emplace(p, INFINITE, 0, 100);
            };
        // From the lock's call on: the proof before it watches as usual.
        services.lockAppend = [append = services.lockAppend, pause = c.pause](const std::string& path) {
            append(path);
            SetPauseHook(pause);
        };
        const struct Pausing {
            ~Pausing() { SetPauseHook(nullptr); }
        } pausing;
        std::optional<bool> verdict;
        std::wstring why;
        try {
            verdict = Detect(services);
        } catch (const Exception& e) {
            why = e.Message();
        }
        SetPauseHook(nullptr);
        if (c.verdict) {
            // Not working where a try met the file between two opens; never works.
            if (c.reopened && !verdict)
                EXPECT_NE(why.find(L"too little time to watch"), std::wstring::npos) << testing::PrintToString(why);
            else
                EXPECT_EQ(verdict, c.verdict) << testing::PrintToString(why);
        } else {
            EXPECT_FALSE(verdict) << "a verdict from a watch that covered a tenth of the bound";
            EXPECT_NE(why.find(L"the system left the tool too little time to watch the test file for another program"),
                      std::wstring::npos)
                << testing::PrintToString(why);
        }
        reopening.reset();
        CleanUpTestFiles(files.get(), services);
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
}

// A program that keeps reopening the test file from its write on, through
// the proof before the lock and the attempt: the file is free only between
// two of its opens, which is enough for both, and the verdict is the lock's.
// A machine so loaded that no try of the proof before the lock met a moment
// between two opens gives no verdict at all, which is no wrong one: that row
// says it could not be made.
TEST_F(DetectionFixture, ProgramThatKeepsReopeningTheTestFileIsMetBetweenItsOpens)
{
    std::string unmet;
    for (bool lockHolds : {false, true}) {
        SCOPED_TRACE(lockHolds ? "holding lock" : "lock that holds nothing");
        files.reset();
        DetectionServices services = Services(lockHolds);
        WithoutSystemAnswer(services);
        std::optional<TimedHold> reopening;
        services.fileSteps.writeEntry = [&](const std::wstring& p) {
            TestFileSteps::Platform().writeEntry(p);
            if (p.find(L"TamrelDetectFile_") != std::wstring::npos)
                reopening.emplace(p, INFINITE, 0, 100);
        };
        bool verdict = true;
        const size_t calls = events.size();
        try {
            EXPECT_EQ(Detect(services), lockHolds);
        } catch (const Exception& e) {
            verdict = false;
            // Refused before the lock was asked: the proof that it was the holder's.
            if (e.Message().find(L"even without the lock") != std::wstring::npos && events.size() == calls)
                unmet += std::string(lockHolds ? "holding lock" : "lock that holds nothing") + "; ";
            else
                ADD_FAILURE() << testing::PrintToString(e.Message());
        }
        ASSERT_TRUE(reopening && reopening->Opened()) << "the test file was not held";
        if (verdict)
            EXPECT_GT(reopening->Reopenings(), 0) << "never let go: the detection did not meet it at all";
        reopening.reset();
        CleanUpTestFiles(files.get(), services);
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
    if (!unmet.empty())
        GTEST_SKIP() << "no try before the lock met a moment between the holder's opens, so no verdict came (" << unmet
                     << "the machine is too loaded for this row)";
}

// Once the lock has the file, someone moves it away and puts a symbolic link
// to it at its name: the delete opens what stands at the path, the link
// itself, and finds another file, so nothing is deleted through the link and
// no verdict is given. Wine follows every link whatever the open asks.
TEST_F(DetectionFixture, LinkPutAtTheTestFilesNameUnderTheLockIsNotFollowed)
{
    if (SystemIsWine())
        GTEST_SKIP() << "Windows only: Wine follows a link whatever the open asks";
    TempFolder elsewhere;
    const std::wstring moved = elsewhere.Path() + L"moved";
    DetectionServices services = Services(false);
    bool planted = false;
    services.lockAppend = [&](const std::string& ansi) {
        const std::wstring path = Widened(ansi);
        // Renamed, not copied: the same file, now reached only through the link.
        planted = MoveFileExW(path.c_str(), moved.c_str(), 0) && MakeSymbolicLink(path, moved);
    };
    files = std::make_unique<TestFileList>();
    std::wstring error;
    try {
        DetectInto(*files, folder.Path(), services);
    } catch (const Exception& e) {
        error = e.Message();
    }
    if (!planted)
        GTEST_SKIP() << "no symbolic link could be put at the test file's name";
    EXPECT_NE(error.find(L"the test file was taken away from its path"), std::wstring::npos)
        << "a verdict, or another error: " << testing::PrintToString(error);
    ASSERT_GE(files->Count(), 1);
    const std::wstring path = files->Item(0).Path();
    EXPECT_TRUE(IsReparsePointAt(path)) << "the link was deleted";
    EXPECT_TRUE(FileExists(moved)) << "the moved file was deleted through the link";
    CleanUpTestFiles(files.get(), services);
    DeleteFileW(path.c_str());
}

// A mapped view of the test file refuses the detection's delete exactly
// when it refuses DeleteFileW (Windows' POSIX delete, from 10 version 1903,
// and the classic one answer differently): the verdict is what DeleteFileW
// makes of a twin, mapped the same way.
TEST_F(DetectionFixture, MappedViewOfTheFileAnswersAsDeleteFileWDoes)
{
    // The twin, in the same folder and the same state.
    const std::wstring twin = folder.Path() + L"twin";
    bool twinTaken = false;
    {
        ScopedHandle writer(CreateFileW(twin.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, 0,
                                        nullptr));
        ASSERT_TRUE(writer);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer.Get(), "x", 1, &written, nullptr));
        writer.Reset();
        ScopedHandle file(CreateFileW(twin.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        ScopedHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        void* view = mapping ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
        ASSERT_NE(view, nullptr) << "error " << GetLastError();
        twinTaken = DeleteFileW(twin.c_str()) != FALSE;
        UnmapViewOfFile(view);
    }
    DeleteFileW(twin.c_str());

    DetectionServices services = Services(false);
    // The view is this process's, which the system's answer cannot tell from a lock.
    WithoutSystemAnswer(services);
    ScopedHandle file, mapping;
    void* view = nullptr;
    services.lockAppend = [&](const std::string& ansi) {
        file = ScopedHandle(CreateFileW(Widened(ansi).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        mapping = ScopedHandle(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        view = mapping ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    };
    const bool works = Detect(services);
    ASSERT_NE(view, nullptr) << "no view of the file was mapped: error " << GetLastError();
    const bool wineOwn = SystemIsWine() && twinTaken && works;
    if (!wineOwn) {
        EXPECT_EQ(works, !twinTaken) << "DeleteFileW " << (twinTaken ? "took" : "refused") << " a mapped twin";
    }
    UnmapViewOfFile(view);
    mapping.Reset();
    file.Reset();
    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
    if (wineOwn)
        GTEST_SKIP() << kWineDeletesMappedFiles;
}

// Another program that opens both new files (a scanner, a sync client) and
// holds them across the delete attempt: its refusal is never the lock's.
TEST_F(DetectionFixture, RefusalOfAnotherProgramIsNeverTakenForTheLocks)
{
    constexpr DWORD kNotHeld = 0;
    const struct {
        const char* what;
        bool lockHolds;
        DWORD testMs, controlMs;  // how long each file is held; INFINITE: until the test ends
        DWORD controlAfterMs;     // when the control is opened, from the lock's call
        bool provesAtRelease;     // as the check: one retry after a free control
        const wchar_t* verdict;   // null: no verdict
        DWORD testReopenMs = 0;   // the test file opened again at once after each such open
    } cases[] = {
        {"both held 300 ms, lock that holds nothing", false, 300, 300, 0, false, kVerdictNotWorking},
        {"both held 300 ms, lock that holds", true, 300, 300, 0, false, kVerdictWorks},
        // A scanner that takes longer over the test file, or scans it again.
        {"test file alone held 300 ms, lock that holds nothing", false, 300, kNotHeld, 0, false, kVerdictNotWorking},
        {"test file alone held 1.5 s, lock that holds nothing", false, 1500, kNotHeld, 0, false, kVerdictNotWorking},
        {"test file alone held 300 ms, lock that holds", true, 300, kNotHeld, 0, false, kVerdictWorks},
        // The control let go first: the test file's own time is waited for.
        {"control held 300 ms, test file 900 ms, lock that holds nothing, check", false, 900, 300, 0, true,
         kVerdictNotWorking},
        {"control held 300 ms, test file 900 ms, lock that holds, check", true, 900, 300, 0, true, kVerdictWorks},
        // The window: the test file held past the bound, counted from the control's last hold.
        {"control held 1 s, test file 2.5 s, lock that holds nothing", false, 2500, 1000, 0, false, kVerdictNotWorking},
        {"control held 1 s, test file 2.5 s, lock that holds", true, 2500, 1000, 0, false, kVerdictWorks},
        {"both held on, lock that holds nothing", false, INFINITE, INFINITE, 0, false, nullptr},
        {"both held on, lock that holds", true, INFINITE, INFINITE, 0, false, nullptr},
        // A program that opens each new file late and holds it for seconds (a
        // backup agent): it opened the test file first, and meets the
        // control only if the control is still there.
        {"test file held on, control from 500 ms on, lock that holds nothing", false, INFINITE, INFINITE, 500, false,
         nullptr},
        // A program that keeps reopening the test file alone: free only
        // between two of its opens, and never let go for good.
        {"test file reopened at once every 100 ms, lock that holds nothing", false, INFINITE, kNotHeld, 0, false,
         kVerdictNotWorking, 100},
        {"test file reopened at once every 100 ms, lock that holds", true, INFINITE, kNotHeld, 0, false,
         kVerdictWorks, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        files.reset();
        DetectionServices services = Services(c.lockHolds);
        services.provesAtRelease = c.provesAtRelease;
        std::optional<TimedHold> testHeld, controlHeld;
        const auto append = services.lockAppend;
        services.lockAppend = [&](const std::string& ansi) {
            append(ansi);
            testHeld.emplace(Widened(ansi), c.testMs, 0, c.testReopenMs);
            if (c.controlMs != kNotHeld)
                controlHeld.emplace(ControlFileOf(Widened(ansi)), c.controlMs, c.controlAfterMs);
        };
        services.fileHolders = [](const std::wstring&) { return std::vector<std::wstring>{L"Scanner (42)"}; };
        // The holder is this process, which the system's answer cannot tell
        // from a lock inside it: the control alone decides here.
        WithoutSystemAnswer(services);
        files = std::make_unique<TestFileList>();
        try {
            const DetectionOutcome outcome = DetectInto(*files, folder.Path(), services);
            EXPECT_EQ(std::wstring(outcome.Verdict()), c.verdict ? c.verdict : L"(no verdict)");
        } catch (const Exception& e) {
            EXPECT_EQ(c.verdict, nullptr) << testing::PrintToString(e.Message());
            ASSERT_EQ(files->Count(), 1);
            EXPECT_EQ(e.Message(), L"Unable to test " + files->Item(0).Path() +
                                       L": another program, Scanner (42), held the control file beside it open "
                                       L"at the delete attempt, and the test file refused its delete as well, so "
                                       L"that refusal may not be the lock's");
        }
        ASSERT_TRUE(testHeld) << "the lock was never asked";
        ASSERT_TRUE(testHeld->Opened() && (!controlHeld || controlHeld->Opened()))
            << "the holder could not open the files";
        testHeld.reset();
        controlHeld.reset();
        ASSERT_EQ(files->Count(), 1);
        EXPECT_EQ(Only("append").size(), 1u);
        CleanUpTestFiles(files.get(), services);
        EXPECT_EQ(Only("remove").size(), 1u);
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
}

// The check, where the control was free at the attempt: a program that
// opened both files as they appeared lets go of the test file up to the
// steps' spacing after the control, and one retry after that spacing finds
// the file free. The steps are made slow here, so that the spacing is long.
TEST_F(DetectionFixture, CheckTriesAgainOneSpacingAfterAFreeControl)
{
    std::optional<TimedHold> testHeld;
    DetectionServices services = CheckBesideAHolder(false, testHeld, 100);
    const auto makeReadOnly = services.fileSteps.setAttributes;
    services.fileSteps.setAttributes = [&](HANDLE file, DWORD attributes) {
        Sleep(200);  // a slow step, not a wait: each file's read-only takes this long
        return makeReadOnly(file, attributes);
    };
    files = std::make_unique<TestFileList>();
    const DetectionOutcome outcome = DetectInto(*files, folder.Path(), services);
    ASSERT_TRUE(testHeld && testHeld->Opened()) << "the test file was not held";
    EXPECT_EQ(std::wstring(outcome.Verdict()), kVerdictNotWorking);
    testHeld.reset();
    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
}

// The check: a program that held the test file alone at the attempt and let
// go before the release (a hold of its own time, a run slowed down) must not
// pass for the lock. The file is offered for deletion once more, still under
// the lock: a lock that holds refuses it, one that holds nothing lets it go.
TEST_F(DetectionFixture, CheckOffersTheFileOnceMoreBeforeTheRelease)
{
    for (const bool lockHolds : {true, false}) {
        SCOPED_TRACE(lockHolds ? "lock that holds" : "lock that holds nothing");
        events.clear();
        std::optional<TimedHold> testHeld;
        const DetectionServices services = CheckBesideAHolder(lockHolds, testHeld, INFINITE);
        files = std::make_unique<TestFileList>();
        const DetectionOutcome outcome = DetectInto(*files, folder.Path(), services);
        ASSERT_TRUE(testHeld && testHeld->Opened()) << "the test file was not held";
        EXPECT_TRUE(outcome.lockWorks) << "refused at the attempt, by the lock or the holder";
        testHeld.reset();  // let go before the release
        ASSERT_EQ(files->Count(), 1);
        const ReleaseProof proof = CleanUpTestFile(files->Item(0), services);
        ASSERT_TRUE(proof.beforeRelease.has_value());
        EXPECT_EQ(*proof.beforeRelease, lockHolds ? DeleteOutcome::Refused : DeleteOutcome::Deleted);
        EXPECT_FALSE(proof.othersMayHold);
        EXPECT_EQ(Only("remove").size(), 1u) << "the path was not taken out of the lock once";
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
}

// The check beside a program that keeps reopening the test file through the
// release: right after the lock lets go, a delete may fall by chance between
// two of its opens, but a look just before it must find the file free too,
// and that program is back at once. Whatever the check answers, then, it is
// not "works".
TEST_F(DetectionFixture, CheckNeverTakesAProgramThatKeepsReopeningTheFileForTheLock)
{
    std::optional<TimedHold> testHeld;
    const DetectionServices services = CheckBesideAHolder(false, testHeld, INFINITE, 20);
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        files = std::make_unique<TestFileList>();
        const DetectionOutcome outcome = DetectInto(*files, folder.Path(), services);
        ASSERT_TRUE(testHeld && testHeld->Opened()) << "the test file was not held";
        bool works = outcome.lockWorks;
        if (outcome.lockWorks) {
            ASSERT_EQ(files->Count(), 1);
            const ReleaseProof proof = CleanUpTestFile(files->Item(0), services);
            works = proof.beforeRelease == DeleteOutcome::Refused && !proof.othersMayHold;
        }
        EXPECT_FALSE(works) << "let go " << testHeld->Reopenings() << " times to reopen it";
        testHeld.reset();
        CleanUpTestFiles(files.get(), services);
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
}

// A program that has the control open for a moment as the detection ends
// (a scanner's second look) is waited for: the detection leaves nothing for
// the clean-up.
TEST_F(DetectionFixture, ControlHeldForAMomentAtTheEndGoesWithTheDetection)
{
    DetectionServices services = Services(false);
    WithoutSystemAnswer(services);
    std::optional<TimedHold> controlHeld;
    const auto append = services.lockAppend;
    services.lockAppend = [&](const std::string& ansi) {
        append(ansi);
        controlHeld.emplace(ControlFileOf(Widened(ansi)), 300);
    };
    files = std::make_unique<TestFileList>();
    const bool works = DetectInto(*files, folder.Path(), services).lockWorks;
    ASSERT_TRUE(controlHeld) << "the lock was never asked";
    ASSERT_TRUE(controlHeld->Opened()) << "the control could not be held";
    controlHeld.reset();
    EXPECT_FALSE(works);
    EXPECT_TRUE(folder.FileNames().empty()) << "left to the clean-up: " << testing::PrintToString(folder.FileNames());
    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
}

// A control moved away during the lock's call tells nothing about who refused
// the test file's delete: no verdict, whatever the lock does.
TEST_F(DetectionFixture, ControlTakenAwayFromItsPathGivesNoVerdict)
{
    for (const bool provesAtRelease : {false, true})
    for (const bool lockHolds : {true, false}) {
        SCOPED_TRACE(provesAtRelease ? "the check" : "the window");
        SCOPED_TRACE(lockHolds ? "lock that holds" : "lock that holds nothing");
        events.clear();
        files = std::make_unique<TestFileList>();
        DetectionServices services = Services(lockHolds);
        WithoutSystemAnswer(services);
        services.provesAtRelease = provesAtRelease;
        const std::wstring moved = folder.Path() + L"moved";
        ScopedHandle testHeld;
        const auto append = services.lockAppend;
        services.lockAppend = [&](const std::string& ansi) {
            append(ansi);
            // Held, so that the test file's refusal comes whatever the lock does.
            testHeld = ScopedHandle(CreateFileW(Widened(ansi).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(MoveFileW(ControlFileOf(Widened(ansi)).c_str(), moved.c_str())) << GetLastError();
        };
        try {
            const DetectionOutcome outcome = DetectInto(*files, folder.Path(), services);
            ADD_FAILURE() << "a verdict: " << testing::PrintToString(std::wstring(outcome.Verdict()));
        } catch (const Exception& e) {
            ASSERT_EQ(files->Count(), 1);
            EXPECT_EQ(e.Message(), L"Unable to test " + files->Item(0).Path() +
                                       L": the control file beside it was taken away from its path");
        }
        testHeld.Reset();
        CleanUpTestFiles(files.get(), services);
        SetFileAttributesW(moved.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(DeleteFileW(moved.c_str())) << "the moved control was not left where it was put";
        EXPECT_TRUE(folder.FileNames().empty()) << testing::PrintToString(folder.FileNames());
    }
}

// A lock may let the file be opened and refuse only the delete itself, as a
// mapped file refuses it: read-only is put back after the attempt.
TEST_F(DetectionFixture, LockThatRefusesOnlyTheDeleteLeavesTheFileReadOnly)
{
    // The lock is played by a mapping of the file, without a view: whether
    // that refuses a delete, DeleteFileW itself says, on a twin in the same
    // state (Microsoft's pages speak of a mapped view, not of a section alone).
    bool twinTaken = false;
    {
        const std::wstring twin = folder.Path() + L"twin";
        ScopedHandle file(CreateFileW(twin.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, 0,
                                      nullptr));
        DWORD written = 0;
        ASSERT_TRUE(file && WriteFile(file.Get(), "x", 1, &written, nullptr));
        ScopedHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        ASSERT_TRUE(mapping) << GetLastError();
        twinTaken = DeleteFileW(twin.c_str()) != FALSE;
        mapping.Reset();
        file.Reset();
        DeleteFileW(twin.c_str());
    }
    DetectionServices services = Services(false);
    ScopedHandle held, mapping;
    services.lockAppend = [&](const std::string& ansi) {
        held = ScopedHandle(CreateFileW(Widened(ansi).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
        mapping = ScopedHandle(CreateFileMappingW(held.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    };
    services.lockRemove = [&](const std::string&) {
        mapping.Reset();
        held.Reset();
    };

    const bool works = Detect(services);
    ASSERT_TRUE(mapping) << "error " << GetLastError();
    if (!works) {
        // Taken: right only where DeleteFileW takes the twin too.
        EXPECT_TRUE(twinTaken) << "the tool's delete took a file whose mapped twin DeleteFileW refuses";
        CleanUpTestFiles(files.get(), services);
        GTEST_SKIP() << "a mapping alone refuses no delete here (DeleteFileW takes its twin too): no such lock to play";
    }
    const std::wstring path = files->Item(0).Path();
    EXPECT_TRUE(IsReadOnlyAlone(path)) << std::hex << Attributes(path);
    EXPECT_EQ(ReadFileBytes(path), kWrittenBytes);

    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
}

// A lock that refuses a read-only file's attribute change to any handle
// opened after it took the file: a user's `attrib -r` is refused, so is the
// delete, and so the tool's must be, though its own handle from before the
// lock could still change them.
TEST_F(DetectionFixture, LockThatRefusesClearingReadOnlyRefusesTheDelete)
{
    // Whether this system applies such a refusal: a change by name opens a new handle.
    {
        const std::wstring probe = folder.Path() + L"probe";
        ScopedHandle(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr));
        bool applies = false;
        {
            const DeniedAccess noAttributes(probe, FILE_WRITE_ATTRIBUTES);
            applies = noAttributes.Written() && !SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(probe.c_str());
        if (!applies)
            GTEST_SKIP() << "this system changes a file's attributes whatever its access list refuses (this Wine)";
    }
    DetectionServices services = Services(false);
    WithoutSystemAnswer(services);
    std::optional<DeniedAccess> noAttributes;
    services.lockAppend = [&](const std::string& ansi) { noAttributes.emplace(Widened(ansi), FILE_WRITE_ATTRIBUTES); };
    bool works = false;
    try {
        works = Detect(services);
    } catch (const Exception& e) {
        ADD_FAILURE() << "no verdict: " << testing::PrintToString(e.Message());
    }
    noAttributes.reset();
    EXPECT_TRUE(works) << "the tool cleared read-only where a user could not";
    ASSERT_EQ(files->Count(), 1);
    const std::wstring path = files->Item(0).Path();
    EXPECT_TRUE(IsReadOnlyAlone(path)) << std::hex << Attributes(path);
    CleanUpTestFiles(files.get(), services);
    EXPECT_TRUE(folder.FileNames().empty());
}

TEST_F(DetectionFixture, PathOfMaxPathCharactersIsRefusedBeforeAnythingIsMade)
{
    // Nested folders, so that the test file's path has exactly `length` characters.
    const auto folderFor = [this](size_t length) {
        std::wstring deep = folder.Path() + std::to_wstring(length) + L"\\";
        CreateDirectoryW(deep.c_str(), nullptr);
        const size_t wanted = length - 34;  // "TamrelDetectFile_" and 17 digits
        while (deep.size() < wanted) {
            deep += std::wstring(std::min<size_t>(40, wanted - deep.size() - 1), L'd') + L"\\";
            EXPECT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << "error " << GetLastError();
        }
        EXPECT_EQ(deep.size(), wanted);
        return deep;
    };
    const std::wstring longest = folderFor(MAX_PATH - 1), tooLong = folderFor(MAX_PATH);

    TestFileList made;
    EXPECT_TRUE(DetectInto(made, longest, Services(true)).lockWorks);
    CleanUpTestFiles(&made, Services(true));
    events.clear();

    TestFileList none;
    try {
        DetectInto(none, tooLong, Services(true));
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind(L"Unable to test " + tooLong + L"TamrelDetectFile_", 0), 0u)
            << testing::PrintToString(e.Message());
        EXPECT_NE(e.Message().find(L": the test file's path is longer than 259 characters"), std::wstring::npos);
    }
    EXPECT_TRUE(events.empty()) << "the lock was asked";
    EXPECT_TRUE(TempFolder::FileNamesOf(tooLong).empty()) << "something was made";
    EXPECT_TRUE(TempFolder::FileNamesOf(longest).empty());
}

TEST(Detection, SystemDetectionUsesTheRealDesktopOfThisPrefix)
{
    // The test run's own prefix and home: never the user's real desktop.
    LockJournal journal;
    const DetectionServices services = DetectionServices::For(ImportedLockLibrary());
    TestFileList files;
    const DetectionOutcome outcome =
        RunDetection(GetDesktopPath, services, [&files](TestFile&& f) { files.Add(std::move(f)); });
    const std::wstring path = outcome.path;
    ASSERT_EQ(files.Count(), 1);
    EXPECT_EQ(files.Item(0).Path(), path);
    EXPECT_EQ(path.rfind(GetDesktopPath() + L"TamrelDetectFile_", 0), 0u);
    EXPECT_TRUE(outcome.lockWorks);
    EXPECT_EQ(outcome.Verdict(), std::wstring(L"Tamrel works properly"));
    EXPECT_TRUE(IsReadOnlyAlone(path));
    CleanUpTestFiles(&files, services);
    EXPECT_FALSE(FileExists(path));
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation + calls[0].fileState, "appendreadonly");
    EXPECT_TRUE(calls[0].held);
    EXPECT_EQ(calls[0].path, files.Item(0).AnsiPath());
    EXPECT_EQ(calls[1].operation + calls[1].fileState, "removereadonly");
    EXPECT_TRUE(calls[1].held);
}

}  // namespace
