// Another program that opens the tool's files (a scanner, a backup agent, a
// sync client, a program of the user that means harm) beside a lock that
// holds or one that holds nothing: its refusal is never taken for the
// lock's, in the check and in the window. A lock that holds nothing never
// gives "works"; one that holds never gives "not working"; either may say
// that it cannot tell.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CheckRun.h"
#include "ToolSession.h"
#include "support/HolderShapes.h"
#include "support/TempFolder.h"
#include "support/WatcherProcess.h"

using namespace driver;

namespace {

constexpr int kErrorIcon = 32513;
const std::wstring kWorks = L"Tamrel works properly";
const std::wstring kNotWorking = L"Tamrel is not working properly";

using Case = HolderCase;
const auto& kCases = kHolderCases;

std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }
std::wstring Trace(const Case& c) { return Wide(c.holder->what) + L", lock " + c.variant; }

// Why no verdict beside a program that holds both files: the system names
// the test file's holder; where it cannot, the control tells.
std::wstring CannotTell()
{
    return SystemNamesProcessesUsingFiles()
               ? L" held the test file open at the delete attempt, so its refusal may not be the lock's"
               : L": another program held the control file beside it open at the delete attempt, and the test file "
                 L"refused its delete as well, so that refusal may not be the lock's";
}

// The verdict that this lock must never get.
const std::wstring& WrongVerdict(const Case& c) { return c.lockHolds ? kNotWorking : kWorks; }

// The tool's files in a folder: test files and control files.
std::vector<std::wstring> ToolFilesIn(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : TempFolder::FileNamesOf(folder))
        if (name.rfind(L"TamrelDetect", 0) == 0)
            names.push_back(name);
    return names;
}

void RemoveToolFilesIn(const std::wstring& folder)
{
    for (const std::wstring& name : ToolFilesIn(folder)) {
        const std::wstring path = folder + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

TEST(ForeignHolder, CheckNeverGivesTheWrongVerdictAndNamesWhatRemains)
{
    for (const Case& c : kCases) {
        for (int run = 1; run <= c.holder->runs; ++run) {
            SCOPED_TRACE(testing::PrintToString(Trace(c) + L", run " + std::to_wstring(run)));
            TempFolder folder;
            std::optional<WatcherProcess> watcher;
            watcher.emplace(E2eDirectory() + L"Watcher.exe", folder.Path(), c.holder->delay, c.holder->hold,
                            c.holder->options);
            ASSERT_TRUE(watcher->Watching());
            const CheckResult result = RunCheck(c.variant, L"--folder " + Quoted(folder.Path()));
            ASSERT_TRUE(result.ended);
            const std::wstring line = Line(result.out);
            EXPECT_EQ(line.rfind(WrongVerdict(c), 0), std::wstring::npos) << testing::PrintToString(line);
            EXPECT_EQ(result.exitCode, line.rfind(kWorks, 0) == 0 ? 0u : line.rfind(kNotWorking, 0) == 0 ? 1u : 2u)
                << testing::PrintToString(line);
            // What the holder still held when the check ended is named in its line.
            for (const std::wstring& name : ToolFilesIn(folder.Path()))
                EXPECT_NE(line.find(ThroughOem(folder.Path() + name)), std::wstring::npos)
                    << "not named: " << testing::PrintToString(name) << " in " << testing::PrintToString(line);
            watcher.reset();
            RemoveToolFilesIn(folder.Path());
        }
    }
}

TEST(ForeignHolder, CheckCannotTellWhileAnotherProgramHoldsBothFiles)
{
    TempFolder folder;
    WatcherProcess watcher(E2eDirectory() + L"Watcher.exe", folder.Path(), L"50", L"15000");
    ASSERT_TRUE(watcher.Watching());
    const CheckResult result = RunCheck(L"slow", L"--folder " + Quoted(folder.Path()));
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.exitCode, 2u) << result.out;
    const std::wstring line = Line(result.out);
    EXPECT_EQ(line.rfind(ThroughOem(L"Unable to test " + folder.Path() + L"TamrelDetectFile_"), 0), 0u)
        << testing::PrintToString(line);
    EXPECT_NE(line.find(CannotTell() + L"."), std::wstring::npos) << testing::PrintToString(line);
    // Still held when the check ends: both are named.
    EXPECT_NE(line.find(L" The test file "), std::wstring::npos) << testing::PrintToString(line);
    EXPECT_NE(line.find(L" The control file " + folder.Path() + L"TamrelDetectCtrl_"), std::wstring::npos)
        << testing::PrintToString(line);
    RemoveToolFilesIn(folder.Path());
}

// A lock that holds its files from a process of its own: the check proves
// its refusal at the release, where the service lets go.
TEST(ForeignHolder, CheckWorksBesideALockThatHoldsFromAService)
{
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        TempFolder folder;
        const CheckResult result = RunCheck(L"service", L"--folder " + Quoted(folder.Path()));
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.exitCode, 0u) << result.out;
        EXPECT_EQ(Line(result.out), kWorks);
        EXPECT_TRUE(folder.FileNames().empty()) << "left: " << testing::PrintToString(folder.FileNames());
    }
}

// The window's clicks beside each holder that `letsGo` says.
void WindowNeverGivesTheWrongVerdict(bool letsGo)
{
    RemoveDesktopFiles();
    for (const Case& c : kCases) {
        if (c.holder->letsGoWithinTheBound != letsGo)
            continue;
        SCOPED_TRACE(testing::PrintToString(Trace(c)));
        std::optional<WatcherProcess> watcher;
        watcher.emplace(E2eDirectory() + L"Watcher.exe", DesktopDirectory(), c.holder->delay, c.holder->hold,
                        c.holder->options);
        ASSERT_TRUE(watcher->Watching());
        ToolSession tool(c.variant);
        ASSERT_TRUE(tool.Main());
        for (int run = 1; run <= c.holder->runs; ++run) {
            SCOPED_TRACE(run);
            const HWND box = tool.ClickDetect();
            ASSERT_TRUE(box) << "no box";
            EXPECT_NE(BoxText(box), WrongVerdict(c));
            ASSERT_TRUE(DismissBox(box));
        }
        ASSERT_TRUE(tool.CloseAndWait());
        watcher.reset();
        RemoveToolFilesIn(DesktopDirectory());
    }
}

TEST(ForeignHolder, WindowNeverGivesTheWrongVerdictBesideHoldersThatLetGo)
{
    WindowNeverGivesTheWrongVerdict(true);
}

// The window keeps its file under the lock until it closes: where the system
// cannot name the test file's holder, the control kept beside it tells a
// backup agent, and the test file watched between two looks at the control
// meets one that keeps reopening it between two of its opens.
TEST(ForeignHolder, WindowNeverGivesTheWrongVerdictBesideHoldersThatStay)
{
    WindowNeverGivesTheWrongVerdict(false);
}

TEST(ForeignHolder, WindowSaysItCannotTellWhileAnotherProgramHoldsBothFiles)
{
    RemoveDesktopFiles();
    {
        WatcherProcess stays(E2eDirectory() + L"Watcher.exe", DesktopDirectory(), L"50", L"15000");
        ASSERT_TRUE(stays.Watching());
        ToolSession tool(L"slow");
        ASSERT_TRUE(tool.Main());
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box);
        EXPECT_EQ(BoxIcon(box), kErrorIcon);
        const std::wstring text = BoxText(box);
        EXPECT_NE(text.find(CannotTell()), std::wstring::npos) << testing::PrintToString(text);
        ASSERT_TRUE(DismissBox(box));
        ASSERT_TRUE(tool.CloseAndWait());
    }
    // Held past the close: removed here once the watcher has gone.
    RemoveToolFilesIn(DesktopDirectory());
}

// The window keeps its file under the lock until it closes, so it cannot
// prove a refusal at the release as the check does. Where the system names
// the service as the test file's holder, the window cannot tell it from
// another program; where it cannot name anyone, the control tells.
TEST(ForeignHolder, WindowBesideALockThatHoldsFromAService)
{
    RemoveDesktopFiles();
    ToolSession tool(L"service");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    const std::wstring text = BoxText(box);
    if (SystemNamesProcessesUsingFiles())
        EXPECT_NE(text.find(L"VostrinService.exe ("), std::wstring::npos) << testing::PrintToString(text);
    else
        EXPECT_EQ(text, kWorks);
    ASSERT_TRUE(DismissBox(box));
    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_TRUE(ToolFilesIn(DesktopDirectory()).empty())
        << "left: " << testing::PrintToString(ToolFilesIn(DesktopDirectory()));
}

}  // namespace

namespace {

// The longest that the window took to answer, in ms, while `busy` held:
// a message sent every 10 ms, each timed from its sending to its answer.
ULONGLONG LongestUnanswered(HWND window, const std::function<bool()>& busy)
{
    ULONGLONG longest = 0;
    while (busy()) {
        const ULONGLONG sent = GetTickCount64();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result))
            return ~0ull;
        longest = std::max(longest, GetTickCount64() - sent);
        Sleep(10);
    }
    return longest;
}

}  // namespace

// Beside a program that holds the test file for 1.5 s, the window waits for
// it with its messages flowing: it answers within 100 ms throughout (Windows
// takes a window that answers nothing for 5 s for hung), gives the lock's
// verdict once the holder has let go, and a close asked for meanwhile comes
// once the detection has ended, cleaning up and showing no verdict.
TEST(ForeignHolder, WindowAnswersWhileItWaitsForAHolder)
{
    RemoveDesktopFiles();
    WatcherProcess holder(E2eDirectory() + L"Watcher.exe", DesktopDirectory(), L"0", L"1500",
                          L"only=TamrelDetectFile_");
    ASSERT_TRUE(holder.Watching());
    {
        ToolSession tool(L"holding");
        ASSERT_TRUE(tool.Main());
        const ULONGLONG start = GetTickCount64();
        tool.PressDetect();
        const ULONGLONG longest =
            LongestUnanswered(tool.Main(), [&] { return !FindOwnedBox(tool.Main()) && GetTickCount64() - start < 8000; });
        const ULONGLONG took = GetTickCount64() - start;
        const HWND box = tool.WaitForBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(BoxText(box), kWorks);
        ASSERT_TRUE(DismissBox(box));
        if (took < 1000)
            GTEST_SKIP() << "the holder did not hold the test file at the attempt: the verdict came in " << took << " ms";
        EXPECT_LE(longest, 100u) << "the window went " << longest << " ms without answering";

        // A close during the wait, as Task Manager's End task and taskkill
        // without /f ask it (the window is disabled meanwhile, as under a
        // box: its close box does nothing).
        const size_t before = DesktopToolFiles().size();
        tool.PressDetect();
        ASSERT_TRUE(WaitFor([&] { return DesktopToolFiles().size() > before; }, 5s)) << "no detection began";
        const ULONGLONG asked = GetTickCount64();
        PostMessageW(tool.Main(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(tool.Process().WaitForExit());
        EXPECT_FALSE(FindOwnedBox(tool.Main())) << "a verdict box after the close";
        EXPECT_EQ(tool.Process().ExitCode(), 0u);
        EXPECT_GE(GetTickCount64() - asked, 500u) << "the close did not wait for the detection";
    }
    // The holder lets go within its 1.5 s; the close waited for nothing longer.
    EXPECT_TRUE(WaitFor([] { return DesktopToolFiles().empty(); }, 5s))
        << "left: " << testing::PrintToString(DesktopToolFiles());
}
