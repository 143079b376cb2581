// The window at start, its frame, and starting without the lock library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "ToolSession.h"
#include "support/FontMeasure.h"
#include "support/Links.h"
#include "support/ProgramFolder.h"

using namespace driver;

namespace {

TEST(Startup, WindowShowsCentredWithTheDetectButtonFocused)
{
    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main()) << "no main window";
    const HWND main = tool.Main();

    EXPECT_EQ(WindowText(main), L"Tamrel Detect Tool");
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 437);
    EXPECT_EQ(client.bottom, 226);

    RECT frame, work;
    GetWindowRect(main, &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1) << "not centred horizontally";
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1) << "not centred vertically";

    const LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_THICKFRAME) << "no sizing frame";
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    // Its own taskbar button: unowned, marked as an application window.
    EXPECT_EQ(GetWindow(main, GW_OWNER), nullptr);
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    const HWND button = tool.Button();
    ASSERT_TRUE(button);
    EXPECT_EQ(ClassName(button), L"Button");
    EXPECT_EQ(WindowText(button), L"Detect");
    RECT b;
    GetWindowRect(button, &b);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&b), 2);
    EXPECT_EQ(b.left, 176);
    EXPECT_EQ(b.top, 104);
    EXPECT_EQ(b.right - b.left, 75);
    EXPECT_EQ(b.bottom - b.top, 25);
    EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << "a default button";
    EXPECT_EQ(FocusOf(main), button);

    // Closing before any detection touches no lock at all.
    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    EXPECT_TRUE(tool.Calls().empty());
}

TEST(Startup, ResizingKeepsTheButtonAndTheTitleBarDoesNotMaximize)
{
    ToolSession tool(L"nonholding");
    ASSERT_TRUE(tool.Main());
    const HWND main = tool.Main();
    RECT before, after;
    GetWindowRect(tool.Button(), &before);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&before), 2);

    SetWindowPos(main, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    ASSERT_TRUE(WaitFor([&] { return GetClientRect(main, &client) && client.right > 437; }));
    GetWindowRect(tool.Button(), &after);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&after), 2);
    EXPECT_TRUE(EqualRect(&before, &after)) << "the button moved or changed size";

    // A double click on the title bar maximizes a window that may be maximized.
    SendMessageW(main, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_FALSE(IsZoomed(main));

    PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(WaitFor([&] { return IsIconic(main) != FALSE; }));
    EXPECT_TRUE(IsWindowVisible(main)) << "minimized away from the taskbar";
    PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(main); }));

    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
}

// Runs in a prefix of its own that lacks Tahoma (see tests/CMakeLists.txt).
TEST(WithoutTahoma, LayoutScalesWithTheFaceThatStandsIn)
{
    if (!std::getenv("TAMREL_TEST_NO_TAHOMA"))
        GTEST_SKIP() << "needs Wine: for a Wine prefix without Tahoma (TAMREL_TEST_NO_TAHOMA)";
    // What Wine gives for Tahoma here, measured in this prefix as the tool will.
    const FontMeasure used = MeasureWindowFont();
    ASSERT_NE(used.face, L"Tahoma") << "this prefix has Tahoma";
    const int height = used.textHeight;
    // Which face stands in depends on the fonts of the machine; its height
    // decides. The sizes made for 13 pixels of text, scaled and rounded.
    std::printf("Tahoma is replaced by %ls, text height %d\n", used.face.c_str(), height);
    const struct {
        int textHeight;
        int clientWidth, clientHeight, left, top, width, height;
    } expected[] = {
        {11, 370, 191, 149, 88, 63, 21},
        {12, 403, 209, 162, 96, 69, 23},
        {13, 437, 226, 176, 104, 75, 25},
        {14, 471, 243, 190, 112, 81, 27},
    };
    const auto sizes = std::find_if(std::begin(expected), std::end(expected),
                                    [&](const auto& e) { return e.textHeight == height; });
    ASSERT_NE(sizes, std::end(expected)) << "no expected sizes for a text height of " << height;

    ToolSession tool(L"nonholding");
    ASSERT_TRUE(tool.Main());
    RECT client, b;
    GetClientRect(tool.Main(), &client);
    EXPECT_EQ(client.right, sizes->clientWidth);
    EXPECT_EQ(client.bottom, sizes->clientHeight);
    GetWindowRect(tool.Button(), &b);
    MapWindowPoints(nullptr, tool.Main(), reinterpret_cast<POINT*>(&b), 2);
    EXPECT_EQ(b.left, sizes->left);
    EXPECT_EQ(b.top, sizes->top);
    EXPECT_EQ(b.right - b.left, sizes->width);
    EXPECT_EQ(b.bottom - b.top, sizes->height);
    RECT frame, work;
    GetWindowRect(tool.Main(), &frame);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1) << "not centred";
    ASSERT_TRUE(tool.CloseAndWait());
}

TEST(Startup, DoesNotStartWithoutTheLockLibrary)
{
    if (LockLibraryInSystemFolder())
        GTEST_SKIP() << "a Vostrin.dll stands in the system folder, which every program finds: no program without "
                        "the lock library can be tried on this machine";
    ToolSession tool(L"nolib");
    // Wine starts the process and lets its loader fail; Windows may refuse at once.
    if (!tool.Process().Started()) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND)) << "refused for another reason";
        return;
    }
    HWND window = nullptr;
    const bool ended = WaitFor([&] {
        window = tool.Process().FindWindowOfClass(L"TfrmMain");
        return window || WaitForSingleObject(tool.Process().Handle(), 0) == WAIT_OBJECT_0;
    }, 20s);
    EXPECT_TRUE(ended);
    EXPECT_EQ(window, nullptr) << "the window appeared without the lock library";
    EXPECT_EQ(tool.Process().ExitCode(), 0xC0000135u) << "not a missing-DLL failure";
}

TEST(Startup, LockLibraryInTheCurrentFolderIsNotLoaded)
{
    if (LockLibraryInSystemFolder())
        GTEST_SKIP() << "a Vostrin.dll stands in the system folder, which every program finds: no program without "
                        "the lock library can be tried on this machine";
    if (!SystemIsWine() && !WindowsBuildAtLeast(14393))
        GTEST_SKIP() << "the system honours a program's DependentLoadFlags from Windows 10 version 1607 on";
    // The program's folder has no Vostrin.dll; the current folder has one.
    ToolProcess tool(WindowToolDirectory() + L"nolib\\TamrelDetectTool.exe", WindowToolDirectory() + L"holding");
    ASSERT_TRUE(tool.Started() || GetLastError() == ERROR_DLL_NOT_FOUND) << "error " << GetLastError();
    if (!tool.Started())
        return;
    const bool windowShown = WaitFor([&] {
        return tool.FindWindowOfClass(L"TfrmMain") || WaitForSingleObject(tool.Handle(), 0) == WAIT_OBJECT_0;
    }, 20s) && tool.FindWindowOfClass(L"TfrmMain");
    if (windowShown && SystemIsWine())
        GTEST_SKIP() << "this Wine ignores the program's DependentLoadFlags and searches the current folder; "
                        "the flag itself is checked in the program file";
    EXPECT_FALSE(windowShown) << "the tool started with the current folder's Vostrin.dll";
    EXPECT_EQ(tool.ExitCode(), 0xC0000135u) << "not a missing-DLL failure";
}

}  // namespace
