// Closing the window after several detections cleans up every test file.
#include <gtest/gtest.h>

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

    Activate(tool.Main());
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

}  // namespace
