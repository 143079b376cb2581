// Another program that opens each new file (a scanner, a backup agent, a sync
// client) beside a lock that holds or one that holds nothing: its refusal is
// never taken for the lock's, in the check and in the window.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CheckRun.h"
#include "ToolSession.h"
#include "support/TempFolder.h"

using namespace driver;

namespace {

constexpr int kErrorIcon = 32513;

// Watcher.exe on a folder for the life of the object: it opens each new
// file `delayMs` after it appears, without delete sharing, for `holdMs`.
class Watcher {
public:
    Watcher(const std::wstring& folder, int delayMs, int holdMs, int laterDelayMs = -1)
    {
        // Made once it watches: a file, as named objects come and go under this Wine.
        const std::wstring ready = readyFolder_.Path() + L"watching";
        std::wstring command = L"\"" + E2eDirectory() + L"Watcher.exe\" \"" + folder + L".\" " +
                               std::to_wstring(delayMs) + L" " + std::to_wstring(holdMs) + L" \"" + ready + L"\"" +
                               (laterDelayMs >= 0 ? L" " + std::to_wstring(laterDelayMs) : L"");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            watching_ = WaitFor([&] {
                return GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES ||
                       WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
            }, std::chrono::seconds(20)) && GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES;
        }
    }
    ~Watcher()
    {
        if (!process_)
            return;
        TerminateProcess(process_, 0);
        WaitForSingleObject(process_, 20000);
        CloseHandle(process_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    bool Watching() const { return watching_; }

private:
    TempFolder readyFolder_;
    HANDLE process_ = nullptr;
    bool watching_ = false;
};

struct Case {
    const char* what;
    const wchar_t* variant;
    int delayMs, holdMs;  // the watcher's; no watcher for a hold of 0
    DWORD exitCode;
    const wchar_t* line;  // the start of it
    int laterDelayMs = -1;  // the watcher's for the second file of a pair
};

const Case kCases[] = {
    // Holds each file from 50 ms after it appears for a second: the slow
    // lock's call ends in that second, so both files are held at the attempt.
    {"slow lock that holds nothing, files held from 50 ms for 1 s", L"slow", 50, 1000, 1,
     L"Tamrel is not working properly"},
    {"slow lock that holds, files held from 50 ms for 1 s", L"slowholding", 50, 1000, 0, L"Tamrel works properly"},
    {"slow lock that holds, nothing else", L"slowholding", 0, 0, 0, L"Tamrel works properly"},
    // Gets to the second file of the pair only after the attempt, as a loaded
    // scanner may: had the test file come first, its refusal alone would read
    // as the lock's.
    {"slow lock that holds nothing, the second file of a pair held late", L"slow", 50, 1500, 1,
     L"Tamrel is not working properly", 1000},
    {"slow lock that holds, the second file of a pair held late", L"slowholding", 50, 1500, 0,
     L"Tamrel works properly", 1000},
    // Holds each new file for a moment at its creation.
    {"lock that holds, files held 100 ms at their creation", L"holding", 0, 100, 0, L"Tamrel works properly"},
    {"lock that holds nothing, files held 100 ms at their creation", L"nonholding", 0, 100, 1,
     L"Tamrel is not working properly"},
};

// The tool's files in a folder: test files and control files.
std::vector<std::wstring> ToolFilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : TempFolder::FileNamesOf(folder))
        if (name.rfind(L"TamrelDetect", 0) == 0)
            names.push_back(name);
    return names;
}

std::wstring Trace(const Case& c, int run) { return std::wstring(c.what, c.what + strlen(c.what)) + L", run " + std::to_wstring(run); }

TEST(ForeignHolder, CheckGivesTheTrueVerdictAndLeavesNothing)
{
    for (const Case& c : kCases) {
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(testing::PrintToString(Trace(c, run)));
            TempFolder folder;
            std::optional<Watcher> watcher;
            if (c.holdMs > 0) {
                watcher.emplace(folder.Path(), c.delayMs, c.holdMs, c.laterDelayMs);
                ASSERT_TRUE(watcher->Watching());
            }
            const CheckResult result = RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
            ASSERT_TRUE(result.ended);
            EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
            EXPECT_EQ(Line(result.out), c.line);
            watcher.reset();
            EXPECT_TRUE(folder.FileNames().empty()) << "left: " << testing::PrintToString(folder.FileNames());
        }
    }
}

TEST(ForeignHolder, CheckCannotTellWhileAnotherProgramHoldsBothFiles)
{
    TempFolder folder;
    Watcher watcher(folder.Path(), 50, 15000);
    ASSERT_TRUE(watcher.Watching());
    const CheckResult result = RunCheck(L"slow", L"--folder " + Quoted(folder.Path()));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 2u) << result.out;
    const std::wstring line = Line(result.out);
    EXPECT_EQ(line.rfind(ThroughOem(L"Unable to test " + folder.Path() + L"TamrelDetectFile_"), 0), 0u)
        << testing::PrintToString(line);
    EXPECT_NE(line.find(L": another program held the test file and a control file beside it open at the delete "
                        L"attempt, so its refusal may not be the lock's."),
              std::wstring::npos)
        << testing::PrintToString(line);
    // Still held when the check ends: both are named.
    EXPECT_NE(line.find(L" The test file "), std::wstring::npos) << testing::PrintToString(line);
    EXPECT_NE(line.find(L" The control file " + folder.Path() + L"TamrelDetectCtrl_"), std::wstring::npos)
        << testing::PrintToString(line);
}

TEST(ForeignHolder, WindowGivesTheTrueVerdictOrSaysItCannotTell)
{
    RemoveDesktopFiles();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::optional<Watcher> watcher;
        if (c.holdMs > 0) {
            watcher.emplace(DesktopDirectory(), c.delayMs, c.holdMs, c.laterDelayMs);
            ASSERT_TRUE(watcher->Watching());
        }
        ToolSession tool(c.variant);
        ASSERT_TRUE(tool.Main());
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            const HWND box = tool.ClickDetect();
            ASSERT_TRUE(box) << "no box";
            EXPECT_EQ(BoxText(box), c.line);
            ASSERT_TRUE(DismissBox(box));
        }
        ASSERT_TRUE(tool.CloseAndWait());
        watcher.reset();
        EXPECT_TRUE(ToolFilesIn(DesktopDirectory()).empty())
            << "left: " << testing::PrintToString(ToolFilesIn(DesktopDirectory()));
    }

    {
        Watcher stays(DesktopDirectory(), 50, 15000);
        ASSERT_TRUE(stays.Watching());
        ToolSession tool(L"slow");
        ASSERT_TRUE(tool.Main());
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box);
        EXPECT_EQ(BoxIcon(box), kErrorIcon);
        const std::wstring text = BoxText(box);
        EXPECT_NE(text.find(L": another program held the test file and a control file beside it open"),
                  std::wstring::npos)
            << testing::PrintToString(text);
        ASSERT_TRUE(DismissBox(box));
        ASSERT_TRUE(tool.CloseAndWait());
    }
    // Held past the close: removed here once the watcher has gone.
    for (const std::wstring& name : ToolFilesIn(DesktopDirectory())) {
        const std::wstring path = DesktopDirectory() + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

}  // namespace
