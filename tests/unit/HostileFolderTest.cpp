// The desktop belongs to the unelevated user, whose programs may put anything
// at a test file's name at any moment. The elevated tool touches only files
// it created itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "lock/Detection.h"
#include "lock/CleanUp.h"
#include "platform/Exceptions.h"
#include "support/Detect.h"
#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

SYSTEMTIME At(WORD millisecond)
{
    SYSTEMTIME t{};
    t.wYear = 2026, t.wMonth = 5, t.wDay = 6, t.wMilliseconds = millisecond;
    return t;
}

// A file's content and attributes, to show that nothing changed them.
struct Snapshot {
    bool exists;
    std::string bytes;
    DWORD attributes;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return {attributes != INVALID_FILE_ATTRIBUTES, ReadFileBytes(path), attributes};
}

void WriteFile(const std::wstring& path, const std::string& bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    SetFileAttributesW(path.c_str(), attributes);
}

enum class Plant { UserFile, ReadOnlyUserFile, HardLink, SymbolicLink, DanglingLink, Folder };

const char* Describe(Plant plant)
{
    switch (plant) {
    case Plant::UserFile: return "a file of the user's";
    case Plant::ReadOnlyUserFile: return "a read-only file of the user's";
    case Plant::HardLink: return "a hard link to a file elsewhere";
    case Plant::SymbolicLink: return "a symbolic link to a file elsewhere";
    case Plant::DanglingLink: return "a dangling symbolic link";
    case Plant::Folder: return "a folder";
    }
    return "?";
}

// More names taken in a row than checks started in one clock step would take.
constexpr int kNamesPlanted = 20;

bool IsLink(Plant plant) { return plant == Plant::SymbolicLink || plant == Plant::DanglingLink; }

class HostileFolder : public testing::Test {
protected:
    void SetUp() override
    {
        target = elsewhere.Path() + L"target";
        WriteFile(target, "someone else's data\r\n", targetAttributes);
        nowhere = elsewhere.Path() + L"nowhere";
    }

    // Puts `plant` at `path`; false when it cannot be made here.
    bool Put(Plant plant, const std::wstring& path)
    {
        switch (plant) {
        case Plant::UserFile:
            WriteFile(path, "the user's own\r\n");
            return true;
        case Plant::ReadOnlyUserFile:
            WriteFile(path, "the user's own\r\n", FILE_ATTRIBUTE_READONLY);
            return true;
        case Plant::HardLink: return MakeHardLink(path, target);
        case Plant::SymbolicLink: return MakeSymbolicLink(path, target);
        case Plant::DanglingLink: return MakeSymbolicLink(path, nowhere);
        case Plant::Folder: return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
        }
        return false;
    }

    DetectionServices Services(bool lockHolds, std::vector<std::string>& calls)
    {
        const LockLibrary lock = ImportedLockLibrary();
        DetectionServices services = DetectionServices::For(lock);
        services.localTime = [this] { return At(++millisecond); };
        services.lockAppend = [&calls, lock, lockHolds](const std::string& path) {
            calls.push_back("append " + path);
            if (lockHolds)
                lock.append(path.c_str());
        };
        services.lockRemove = [&calls, lock](const std::string& path) {
            calls.push_back("remove " + path);
            lock.remove(path.c_str());
        };
        return services;
    }

    // A symbolic link can be made in `desktop` here (none is left there).
    bool LinksCanBeMade(const TempFolder& desktop) const
    {
        const std::wstring probe = desktop.Path() + L"probe";
        const bool made = MakeSymbolicLink(probe, target);
        DeleteFileW(probe.c_str());
        return made;
    }

    // The path the next detection builds in `folder`.
    std::wstring NextPath(const std::wstring& folder) const { return TestFilePath(folder, At(millisecond + 1)); }

    DWORD targetAttributes = FILE_ATTRIBUTE_NORMAL;
    WORD millisecond = 0;
    TempFolder elsewhere;
    std::wstring target;
    std::wstring nowhere;
};

TEST_F(HostileFolder, AnythingAtTheNameIsLeftAsItIsAndTheNextFreeNameIsUsed)
{
    bool skipped = false;
    for (Plant plant : {Plant::UserFile, Plant::HardLink, Plant::SymbolicLink, Plant::DanglingLink, Plant::Folder}) {
        SCOPED_TRACE(Describe(plant));
        TempFolder desktop;
        if (IsLink(plant) && !LinksCanBeMade(desktop)) {
            skipped = true;
            continue;
        }
        std::vector<std::string> calls;
        DetectionServices services = Services(false, calls);
        // A clock that stands still, as one does within a clock step: the
        // names move on a millisecond at a time all the same.
        services.localTime = [] { return At(100); };
        // At the test file's name of this moment and of the next ones, and
        // at a control file's name among them.
        std::vector<std::wstring> paths;
        std::vector<Snapshot> planted;
        for (int i = 0; i < kNamesPlanted; ++i) {
            paths.push_back(TestFilePath(desktop.Path(), At(static_cast<WORD>(100 + i))));
            ASSERT_TRUE(Put(plant, paths.back())) << "could not put it there";
            planted.push_back(Take(paths.back()));
        }
        paths.push_back(ControlFilePath(desktop.Path(), At(100 + kNamesPlanted)));
        ASSERT_TRUE(Put(plant, paths.back())) << "could not put it there";
        planted.push_back(Take(paths.back()));
        const Snapshot before = Take(target);

        TestFileList files;
        const DetectionOutcome outcome = DetectInto(files, desktop.Path(), services);
        EXPECT_EQ(outcome.path, TestFilePath(desktop.Path(), At(100 + kNamesPlanted + 1)));
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(Take(target), before) << "the other file was changed";
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(Take(paths[i]), planted[i]) << "what stands at a name was changed";
        EXPECT_FALSE(NameExists(nowhere)) << "a file was made where the link points";
        CleanUpTestFiles(&files, services);
        EXPECT_FALSE(FileExists(outcome.path));
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(Take(paths[i]), planted[i]) << "the clean-up changed what stands at a name";
    }
    if (skipped)
        GTEST_SKIP() << "the symbolic-link rows: no symbolic link could be made here";
}

// A name whose file is deleted but still held by another program is taken:
// Windows answers its creation with "access denied" ("DeleteFile",
// Remarks), this Wine with "exists", so the decision is shown by its
// error codes too. A folder that refuses new files also answers "access
// denied", with nothing at the name: that is a refused write, named at the
// first moment's path.
TEST_F(HostileFolder, NameStillHeldAfterADeleteIsTakenAndARefusingFolderIsNot)
{
    TempFolder desktop;
    const std::wstring standing = desktop.Path() + L"standing", free = desktop.Path() + L"free";
    WriteFile(standing, "x");
    const struct {
        DWORD error;
        const std::wstring& path;
        bool taken;
    } decisions[] = {
        {ERROR_FILE_EXISTS, standing, true},     {ERROR_ALREADY_EXISTS, standing, true},
        {ERROR_ACCESS_DENIED, standing, true},   {ERROR_ACCESS_DENIED, free, false},
        {ERROR_PATH_NOT_FOUND, free, false},     {ERROR_SHARING_VIOLATION, free, false},
        // Windows refuses even the attributes of a name whose delete is pending.
        {HeldFolder::CreateErrorOf(static_cast<LONG>(0xC0000056)), free, true},
        {HeldFolder::CreateErrorOf(static_cast<LONG>(0xC0000022)), free, false},  // STATUS_ACCESS_DENIED
    };
    for (const auto& d : decisions) {
        SCOPED_TRACE(testing::Message() << "error " << d.error << " at " << testing::PrintToString(d.path));
        EXPECT_EQ(IsNameTaken(d.error, d.path), d.taken);
    }
    DeleteFileW(standing.c_str());

    std::vector<std::string> calls;
    DetectionServices services = Services(true, calls);
    services.localTime = [] { return At(100); };
    const std::wstring pending = TestFilePath(desktop.Path(), At(100));
    ScopedHandle held(CreateFileW(pending.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(held) << "error " << GetLastError();
    FILE_DISPOSITION_INFO disposition{TRUE};
    ASSERT_TRUE(SetFileInformationByHandle(held.Get(), FileDispositionInfo, &disposition, sizeof disposition));

    TestFileList files;
    const DetectionOutcome outcome = DetectInto(files, desktop.Path(), services);
    EXPECT_EQ(outcome.path, TestFilePath(desktop.Path(), At(101)));
    EXPECT_TRUE(outcome.lockWorks);
    CleanUpTestFiles(&files, services);
    held.Reset();
    EXPECT_TRUE(desktop.FileNames().empty());

    const std::wstring missing = desktop.Path() + L"missing\\";
    try {
        TestFileList none;
        DetectInto(none, missing, services);
        ADD_FAILURE() << "no error raised";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), L"Unable to write to " + TestFilePath(missing, At(100)));
    }
}

class PlantedBeforeClose : public HostileFolder {
protected:
    PlantedBeforeClose() { targetAttributes = FILE_ATTRIBUTE_READONLY; }
};

TEST_F(PlantedBeforeClose, CleanUpUnlocksThePathAndLeavesWhatIsNotItsOwn)
{
    bool skipped = false;
    for (Plant plant : {Plant::ReadOnlyUserFile, Plant::HardLink, Plant::SymbolicLink}) {
        SCOPED_TRACE(Describe(plant));
        TempFolder desktop;
        if (IsLink(plant) && !LinksCanBeMade(desktop)) {
            skipped = true;
            continue;
        }
        std::vector<std::string> calls;
        const DetectionServices services = Services(false, calls);
        // A lock that holds nothing: the detection deletes its file, and the
        // name is free for anyone until the window closes. Under Wine the
        // planted file often gets the deleted file's index.
        TestFileList files;
        const DetectionOutcome outcome = DetectInto(files, desktop.Path(), services);
        ASSERT_FALSE(outcome.lockWorks);
        const std::wstring path = outcome.path;
        ASSERT_TRUE(Put(plant, path)) << "could not put it there";
        const Snapshot planted = Take(path), before = Take(target);

        CleanUpTestFiles(&files, services);

        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "remove " + files.Item(0).AnsiPath()) << "the path was not taken out of the lock";
        EXPECT_EQ(Take(path), planted) << "the planted file was changed or deleted";
        EXPECT_EQ(Take(target), before) << "the other file was changed";
    }
    if (skipped)
        GTEST_SKIP() << "the symbolic-link row: no symbolic link could be made here";
}

TEST_F(PlantedBeforeClose, FileSwappedForALinkOnceTheLockIsLiftedIsLeftAlone)
{
    TempFolder desktop;
    std::vector<std::string> calls;
    DetectionServices services = Services(true, calls);
    TestFileList files;
    const DetectionOutcome outcome = DetectInto(files, desktop.Path(), services);
    ASSERT_TRUE(outcome.lockWorks);
    const std::wstring path = outcome.path;

    // The moment VsRemove returns, the user moves the test file away and puts
    // a link to another file in its place.
    const auto unlock = services.lockRemove;
    bool swapped = false;
    services.lockRemove = [&](const std::string& ansi) {
        unlock(ansi);
        swapped = MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) && MakeHardLink(path, target);
    };
    const Snapshot before = Take(target);
    CleanUpTestFiles(&files, services);

    ASSERT_TRUE(swapped) << "error " << GetLastError();
    EXPECT_EQ(Take(target), before) << "the other file was changed";
    EXPECT_TRUE(FileExists(path)) << "the link was deleted";
}

TEST_F(HostileFolder, WatcherThatSwapsTheNewFileForALinkNeverReachesTheTarget)
{
    for (bool lockHolds : {false, true}) {
        SCOPED_TRACE(lockHolds ? "holding lock" : "lock that holds nothing");
        for (int round = 0; round < 20; ++round) {
            TempFolder desktop;
            std::vector<std::string> calls;
            const DetectionServices services = Services(lockHolds, calls);
            const std::wstring path = NextPath(desktop.Path());
            const Snapshot before = Take(target);

            // Watches for the name and swaps the file for a hard link to the
            // target as soon as the system lets it.
            // Stopped and joined however the round ends.
            std::jthread watcher([&](std::stop_token done) {
                while (!done.stop_requested()) {
                    if (MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0)) {
                        MakeHardLink(path, target);
                        return;
                    }
                }
            });
            TestFileList files;
            try {
                DetectInto(files, desktop.Path(), services);
            } catch (const Exception&) {
                // The swap came before the write was checked: refused, as it should be.
            }
            CleanUpTestFiles(&files, services);
            watcher.request_stop();
            watcher.join();
            ASSERT_EQ(Take(target), before) << "round " << round;
        }
    }
}

// While the file is under a lock that holds nothing, the user moves it away
// and puts something of their own at its name: the delete attempt touches
// what it finds only if it is the tool's own file, and gives no verdict.
TEST_F(HostileFolder, FileSwappedUnderTheLockIsNoVerdictAndWhatTookItsPlaceIsLeft)
{
    for (Plant plant : {Plant::UserFile, Plant::HardLink}) {
        SCOPED_TRACE(Describe(plant));
        TempFolder desktop;
        std::vector<std::string> calls;
        DetectionServices services = Services(false, calls);
        const std::wstring path = NextPath(desktop.Path());
        bool swapped = false;
        const auto append = services.lockAppend;
        services.lockAppend = [&](const std::string& ansi) {
            append(ansi);
            swapped = MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) && Put(plant, path);
        };
        const Snapshot before = Take(target);
        TestFileList files;
        try {
            DetectInto(files, desktop.Path(), services);
            ADD_FAILURE() << "a verdict was given";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), L"Unable to test " + path +
                                       L": the test file was taken away from its path while it was under the lock");
        }
        ASSERT_TRUE(swapped) << "error " << GetLastError();
        const Snapshot planted = Take(path);
        EXPECT_TRUE(planted.exists) << "what was put at the name was deleted";

        ASSERT_EQ(files.Count(), 1) << "the locked path was not kept for the clean-up";
        CleanUpTestFiles(&files, services);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "remove " + files.Item(0).AnsiPath());
        EXPECT_EQ(Take(path), planted) << "the clean-up changed what was put at the name";
        EXPECT_EQ(Take(target), before) << "the other file was changed";
    }
}

// Another check made its file in the same clock step: the detection takes
// the next moment's name and leaves the other file as it is.
TEST_F(HostileFolder, TakenNameMovesOnToTheNextMomentAndLeavesWhatIsThere)
{
    TempFolder desktop;
    std::vector<std::string> calls;
    const DetectionServices services = Services(true, calls);
    const std::wstring taken = NextPath(desktop.Path()), next = TestFilePath(desktop.Path(), At(millisecond + 2));
    ASSERT_TRUE(Put(Plant::UserFile, taken));
    const Snapshot planted = Take(taken);

    TestFileList files;
    const DetectionOutcome outcome = DetectInto(files, desktop.Path(), services);
    EXPECT_TRUE(outcome.lockWorks);
    EXPECT_EQ(outcome.path, next);
    EXPECT_EQ(Take(taken), planted);
    CleanUpTestFiles(&files, services);
    EXPECT_FALSE(FileExists(next));
    EXPECT_EQ(Take(taken), planted);
}

}  // namespace
