// The detection where the file system names the processes that have the test
// file open, as Windows does on a local volume: played here by a holder that
// marks what it holds, whose process id the detection is then given. No
// holder of any shape, the ones that react to the test file alone included,
// makes a lock that holds nothing read as working, or one that holds read as
// not working.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "lock/CleanUp.h"
#include "lock/Detection.h"
#include "platform/Exceptions.h"
#include "platform/FileHandles.h"
#include "platform/FileProcesses.h"
#include "platform/Handle.h"
#include "support/Detect.h"
#include "support/HolderShapes.h"
#include "support/ProgramFolder.h"
#include "support/TempFolder.h"
#include "support/WatcherProcess.h"

namespace {

std::wstring WatcherProgram() { return ProgramFolder() + L"..\\e2e\\Watcher.exe"; }

// The name of the open file, from its handle.
std::wstring NameOf(HANDLE file)
{
    alignas(FILE_NAME_INFO) BYTE buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * 2 * sizeof(WCHAR)] = {};
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!GetFileInformationByHandleEx(file, FileNameInfo, info, sizeof buffer - sizeof(WCHAR)))
        return {};
    const std::wstring path(info->FileName, info->FileNameLength / sizeof(WCHAR));
    return path.substr(path.find_last_of(L'\\') + 1);
}

// The holder has marked that it holds or is about to hold the file `name`.
bool MarkStands(const std::wstring& marks, const std::wstring& name)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((marks + name + L".*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

// Where the answer on other processes comes from: the file system's list
// (class 47, played from the holder's marks, as Windows answers on a local
// volume), or the system's list of open handles, asked for real.
enum class Answer { FileSystem, HandleList };

const char* NameOf(Answer answer) { return answer == Answer::FileSystem ? "the file system's list" : "the handle list"; }

// The real stand-in lock or none, its call `lockMs` long, and the system's
// answer: this process, and the holder while its mark for the file stands.
DetectionServices Answering(bool lockHolds, int lockMs, DWORD holder, const std::wstring& marks, int* asked = nullptr,
                            Answer answer = Answer::FileSystem)
{
    const LockLibrary lock = ImportedLockLibrary();
    DetectionServices s = DetectionServices::For(lock);
    s.lockAppend = [=](const std::string& path) {
        if (lockHolds)
            lock.append(path.c_str());
        Sleep(lockMs);
    };
    s.lockRemove = [=](const std::string& path) {
        if (lockHolds)
            lock.remove(path.c_str());
    };
    s.processesUsing = [=](HANDLE file) -> std::optional<std::vector<DWORD>> {
        if (asked)
            ++*asked;
        std::vector<DWORD> ids{GetCurrentProcessId()};
        if (holder && MarkStands(marks, NameOf(file)))
            ids.push_back(holder);
        return ids;
    };
    if (answer == Answer::HandleList) {
        s.processesUsing = {};
        s.handlesOnFile = [=, list = s.handlesOnFile](HANDLE file, bool withOthers) {
            if (asked && withOthers)
                ++*asked;
            return list(file, withOthers);
        };
    }
    return s;
}

// Where the answer on other processes can come from here: the handle list
// only where the tool asks it (not under Wine: HandleListAsked).
std::vector<Answer> Answers()
{
    if (HandleListAsked())
        return {Answer::FileSystem, Answer::HandleList};
    return {Answer::FileSystem};
}

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

TEST(SystemAnswer, NoHolderMakesTheWrongVerdict)
{
    for (const Answer answer : Answers())
    for (const HolderCase& c : kHolderCases) {
        for (int run = 1; run <= c.holder->runs; ++run) {
            SCOPED_TRACE(testing::PrintToString(Wide(c.holder->what) + L", lock of " + std::to_wstring(c.lockMs) +
                                                (c.lockHolds ? L" ms that holds" : L" ms that holds nothing") +
                                                L", run " + std::to_wstring(run)));
            SCOPED_TRACE(NameOf(answer));
            TempFolder folder, marks;
            std::wstring options = c.holder->options;
            options += (options.empty() ? L"" : L" ") + std::wstring(L"marks=\"") + marks.Path() + L".\"";
            WatcherProcess watcher(WatcherProgram(), folder.Path(), c.holder->delay, c.holder->hold, options);
            ASSERT_TRUE(watcher.Watching());
            const DetectionServices services =
                Answering(c.lockHolds, c.lockMs, watcher.ProcessId(), marks.Path(), nullptr, answer);
            TestFileList files;
            try {
                const bool works = DetectInto(files, folder.Path(), services).lockWorks;
                EXPECT_EQ(works, c.lockHolds) << (works ? "works" : "not working");
            } catch (const Exception& e) {
                // No verdict is never the wrong one.
                EXPECT_NE(e.Message().find(L"Unable to "), std::wstring::npos) << testing::PrintToString(e.Message());
            }
            CleanUpTestFiles(&files, services);
        }
    }
}

// Where the system names no other process, the refusal is the lock's at once;
// where it names one that stays, no verdict, naming it.
TEST(SystemAnswer, TheLocksRefusalAloneIsAVerdictAndAHolderThatStaysIsNamed)
{
    for (const Answer answer : Answers()) {
    SCOPED_TRACE(NameOf(answer));
    {
        TempFolder folder, marks;
        int asked = 0;
        const DetectionServices services = Answering(true, 0, 0, marks.Path(), &asked, answer);
        TestFileList files;
        EXPECT_TRUE(DetectInto(files, folder.Path(), services).lockWorks);
        EXPECT_GT(asked, 0) << "the system's answer was not asked";
        CleanUpTestFiles(&files, services);
        EXPECT_TRUE(folder.FileNames().empty());
    }
    for (const bool lockHolds : {false, true}) {
        SCOPED_TRACE(lockHolds ? "a lock that holds" : "a lock that holds nothing");
        TempFolder folder, marks;
        // Opens the test file during the lock's call (the steps before it take
        // far less than 250 ms) and holds it past the holders' bound.
        WatcherProcess watcher(WatcherProgram(), folder.Path(), L"250", L"6000",
                               L"only=TamrelDetectFile_ marks=\"" + marks.Path() + L".\"");
        ASSERT_TRUE(watcher.Watching());
        const DetectionServices services = Answering(lockHolds, 750, watcher.ProcessId(), marks.Path(), nullptr, answer);
        TestFileList files;
        try {
            DetectInto(files, folder.Path(), services);
            ADD_FAILURE() << "a verdict beside a program that holds the test file";
        } catch (const EHeldByOthers& e) {
            EXPECT_NE(e.Message().find(L": another program, " + ProcessName(watcher.ProcessId()) +
                                       L", held the test file open at the delete attempt, so its refusal may not be "
                                       L"the lock's"),
                      std::wstring::npos)
                << testing::PrintToString(e.Message());
        } catch (const Exception& e) {
            ADD_FAILURE() << "another error: " << testing::PrintToString(e.Message());
        }
        ASSERT_EQ(files.Count(), 1);
        CleanUpTestFiles(&files, services);
    }
    }
}

}  // namespace
