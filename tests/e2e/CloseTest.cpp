// Closing the window after several detections cleans up every test file.
#include <gtest/gtest.h>

#include "CheckRun.h"
#include "ToolSession.h"

using namespace driver;

namespace {

TEST(Close, AltF4AfterSeveralDetectionsUnlocksAndDeletesEveryFileInOrder)
{
    RemoveDesktopFiles();
    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main());
    for (int i = 0; i < 3; ++i) {
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box);
        ASSERT_TRUE(DismissBox(box));
        ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(tool.Main()) != FALSE; }));
    }
    ASSERT_EQ(DesktopFiles().size(), 3u);

    if (!Activate(tool.Main()))
        GTEST_SKIP() << kNoForeground;
    PressKey(VK_F4, {VK_MENU});
    ASSERT_TRUE(tool.Process().WaitForExit());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    EXPECT_TRUE(DesktopFiles().empty());

    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].operation, "append");
        EXPECT_EQ(calls[3 + i].operation, "remove");
        EXPECT_EQ(calls[3 + i].path, calls[i].path) << "not in the order of the detections";
        EXPECT_TRUE(calls[3 + i].held);
        EXPECT_EQ(calls[3 + i].fileState, "readonly") << "changed before it was unlocked";
    }
}

// The window's files are live until it closes: a release of leftovers in the
// desktop meanwhile leaves them under the lock, counts them, and does not
// call that a clean release.
TEST(Close, ReleaseOfLeftoversLeavesAnOpenWindowsFileAndSaysSo)
{
    RemoveDesktopFiles();
    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    ASSERT_EQ(BoxText(box), L"Tamrel works properly");
    ASSERT_TRUE(DismissBox(box));
    ASSERT_EQ(DesktopFiles().size(), 1u);
    const std::wstring path = DesktopFiles()[0].path;

    // The check beside the window's own lock, whose journal the session reads.
    const CheckResult release =
        RunCheck(L"window\\holding", L"--release-leftovers --folder " + Quoted(DesktopDirectory()));
    ASSERT_TRUE(release.ended);
    EXPECT_EQ(release.exitCode, 2u) << release.out;
    EXPECT_EQ(Line(release.out), L"Released 0 leftover test files; 0 could not be released; 1 in use by a running "
                                 L"check or window");
    EXPECT_EQ(DesktopFiles().size(), 1u) << "the live file was taken";

    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_TRUE(DesktopFiles().empty());
    // This file's calls alone: another run beside this lock may write its own.
    std::vector<std::string> calls;
    for (const auto& call : tool.Calls())
        if (call.path == Ansi(path))
            calls.push_back(call.operation);
    EXPECT_EQ(calls, (std::vector<std::string>{"append", "remove"})) << "the release handed the live file to the lock";
}

}  // namespace
