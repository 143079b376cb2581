// Detections through the window: verdicts, keys, a refused write, logging off.
#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "ToolSession.h"
#include "lock/LockFault.h"
#include "support/DeniedAccess.h"
#include "support/DesktopRedirect.h"
#include "support/TempFolder.h"

using namespace driver;

namespace {

constexpr int kInformationIcon = 32516;
constexpr int kErrorIcon = 32513;

bool IsTestFileName(const std::wstring& path)
{
    static const std::wregex name(LR"(.*\\TamrelDetectFile_\d{17})");
    return std::regex_match(path, name);
}

class Detection : public testing::Test {
protected:
    void SetUp() override
    {
        RemoveDesktopFiles();
        ASSERT_TRUE(DesktopFiles().empty());
    }
    void TearDown() override { RemoveDesktopFiles(); }
};

TEST_F(Detection, HoldingLockWorksAndTheFileStaysUntilTheWindowCloses)
{
    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box) << "no verdict box";

    EXPECT_EQ(WindowText(box), L"Tamrel Detect Tool");
    EXPECT_EQ(BoxText(box), L"Tamrel works properly");
    EXPECT_EQ(BoxIcon(box), kInformationIcon);
    EXPECT_FALSE(IsWindowEnabled(tool.Main())) << "the window takes input while the box is open";

    const auto files = DesktopFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(IsTestFileName(files[0].path)) << testing::PrintToString(files[0].path);
    EXPECT_EQ(files[0].attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    const std::string content = ReadFileBytes(files[0].path);
    EXPECT_NE(content.find("[test]"), std::string::npos) << content;
    EXPECT_NE(content.find("test=test"), std::string::npos) << content;

    auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "append");
    EXPECT_EQ(calls[0].fileState, "readonly");
    EXPECT_EQ(calls[0].path, Ansi(files[0].path));

    ASSERT_TRUE(DismissBox(box));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(tool.Main()) && FocusOf(tool.Main()) == tool.Button(); }))
        << "the window or its button did not get the input back";
    EXPECT_EQ(DesktopFiles().size(), 1u);

    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    EXPECT_TRUE(DesktopFiles().empty());
    calls = tool.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, "remove");
    EXPECT_EQ(calls[1].path, calls[0].path);
}

// A lock library that loads a part of its own beside it by bare name, and
// holds only when that worked: the window's library search leaves the
// program's folder in.
TEST_F(Detection, LockLibraryFindsItsOwnHelperBesideIt)
{
    ToolSession tool(L"helper");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxText(box), L"Tamrel works properly");
    ASSERT_TRUE(DismissBox(box));
    ASSERT_TRUE(tool.CloseAndWait());
    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].held);
    EXPECT_TRUE(DesktopFiles().empty());
}

TEST_F(Detection, LockThatDoesNotHoldIsReportedAndTheFileIsGone)
{
    ToolSession tool(L"nonholding");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    EXPECT_EQ(WindowText(box), L"Tamrel Detect Tool");
    EXPECT_EQ(BoxText(box), L"Tamrel is not working properly");
    EXPECT_EQ(BoxIcon(box), kInformationIcon);
    EXPECT_TRUE(DesktopFiles().empty());
    ASSERT_TRUE(DismissBox(box));

    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    // The recorded path is still taken out of the lock at close.
    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, "append");
    EXPECT_EQ(calls[1].operation, "remove");
    EXPECT_EQ(calls[1].fileState, "missing");
}

TEST_F(Detection, EnterAndSpaceDetectButModifiedEnterDoesNot)
{
    ToolSession tool(L"nonholding");
    ASSERT_TRUE(tool.Main());
    for (WORD key : {static_cast<WORD>(VK_RETURN), static_cast<WORD>(VK_SPACE)}) {
        SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Space");
        if (!Activate(tool.Main()))
            GTEST_SKIP() << kNoForeground;
        PressKey(key);
        const HWND box = tool.WaitForBox();
        ASSERT_TRUE(box) << "no detection";
        ASSERT_TRUE(DismissBox(box));
        ASSERT_TRUE(WaitFor([&] { return FocusOf(tool.Main()) == tool.Button(); }));
    }
    ASSERT_EQ(tool.Calls().size(), 2u);

    // Space last: once its box is up, every key before it has been handled.
    if (!Activate(tool.Main()))
        GTEST_SKIP() << kNoForeground;
    PressKey(VK_RETURN, {VK_SHIFT});
    PressKey(VK_RETURN, {VK_CONTROL});
    PressKey(VK_RETURN, {VK_MENU});
    PressKey(VK_SPACE);
    const HWND box = tool.WaitForBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(DismissBox(box));
    EXPECT_EQ(tool.Calls().size(), 3u) << "a modified Enter ran a detection";

    ASSERT_TRUE(tool.CloseAndWait());
}

TEST_F(Detection, RefusedWriteShowsTheErrorAndTheNextDetectionRuns)
{
    std::string why;
    const std::wstring folder = FolderThatRefusesNewFiles(why);
    if (folder.empty())
        GTEST_SKIP() << why;

    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main());
    {
        DesktopRedirect redirect(folder);
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box);
        EXPECT_EQ(WindowText(box), L"Tamrel Detect Tool");
        const std::wstring text = BoxText(box);
        const std::wstring prefix = L"Unable to write to " + folder + L"\\TamrelDetectFile_";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << testing::PrintToString(text);
        EXPECT_EQ(text.size(), prefix.size() + 17 + 1) << testing::PrintToString(text);
        EXPECT_EQ(text.back(), L'.');
        EXPECT_EQ(BoxIcon(box), kErrorIcon);
        EXPECT_FALSE(IsWindowEnabled(tool.Main()));
        ASSERT_TRUE(DismissBox(box));
    }
    EXPECT_TRUE(tool.Calls().empty()) << "the lock was called after a refused write";
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(tool.Main()) && FocusOf(tool.Main()) == tool.Button(); }));

    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxText(box), L"Tamrel works properly");
    ASSERT_TRUE(DismissBox(box));
    ASSERT_TRUE(tool.CloseAndWait());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 2u) << "the refused path was recorded";
    EXPECT_TRUE(DesktopFiles().empty());
}

TEST_F(Detection, AClickThatComesWhileTheBoxIsOpenIsDropped)
{
    ToolSession tool(L"nonholding");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    // A click that reaches the window through the box's own message loop,
    // then the box's OK, after it in the same queue.
    PostMessageW(tool.Main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(tool.Button()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(tool.Button()));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box stayed: a detection ran inside it";
    EXPECT_FALSE(FindOwnedBox(tool.Main())) << "a second detection's box";
    EXPECT_EQ(tool.Calls().size(), 1u) << "a detection started inside another";
    while (HWND other = FindOwnedBox(tool.Main()))
        DismissBox(other);
    ASSERT_TRUE(tool.CloseAndWait());
}

TEST_F(Detection, CloseRequestWhileTheVerdictBoxIsOpenCleansThatFileUp)
{
    // What Task Manager's End task and taskkill without /f send.
    ToolSession tool(L"holding");
    ASSERT_TRUE(tool.Main());
    const HWND box = tool.ClickDetect();
    ASSERT_TRUE(box);
    ASSERT_EQ(DesktopFiles().size(), 1u);

    PostMessageW(tool.Main(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(tool.Process().WaitForExit());
    EXPECT_EQ(tool.Process().ExitCode(), 0u);
    EXPECT_TRUE(DesktopFiles().empty()) << "the file of the open verdict box was left behind";
    const auto calls = tool.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, "remove");
    EXPECT_EQ(calls[1].path, calls[0].path);
}

// Windows ending stops the tool at once; an installer asking it to close
// (Restart Manager, for an upgrade or an uninstall) gets a close, clean-up
// included; an end that was cancelled first changes nothing.
TEST_F(Detection, EndOfSessionStopsAtOnceAndAnInstallersCloseRequestCleansUp)
{
    const struct {
        const char* what;
        DWORD reason;  // the lParam of both messages
        bool cleanedUp;
    } cases[] = {
        {"log-off", ENDSESSION_LOGOFF, false},
        {"shut-down", 0, false},
        {"an installer's close request", ENDSESSION_CLOSEAPP, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolSession tool(L"holding");
        ASSERT_TRUE(tool.Main());
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box);
        ASSERT_TRUE(DismissBox(box));

        EXPECT_TRUE(SendMessageW(tool.Main(), WM_QUERYENDSESSION, 0, c.reason));
        // Another program refused the end: the session goes on, and so does the tool, files and all.
        SendMessageW(tool.Main(), WM_ENDSESSION, FALSE, c.reason);
        ASSERT_FALSE(tool.Process().WaitForExit(std::chrono::milliseconds(300))) << "a cancelled end ended the tool";
        ASSERT_EQ(DesktopFiles().size(), 1u) << "a cancelled end took the test file";
        EXPECT_EQ(tool.Calls().size(), 1u) << "a cancelled end released the lock";

        EXPECT_TRUE(SendMessageW(tool.Main(), WM_QUERYENDSESSION, 0, c.reason));
        PostMessageW(tool.Main(), WM_ENDSESSION, TRUE, c.reason);
        ASSERT_TRUE(tool.Process().WaitForExit());
        EXPECT_EQ(tool.Process().ExitCode(), 0u);

        const auto files = DesktopFiles();
        const auto calls = tool.Calls();
        if (c.cleanedUp) {
            EXPECT_TRUE(files.empty()) << "the test file was left behind";
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].operation, "remove");
            EXPECT_EQ(calls[1].path, calls[0].path);
        } else {
            ASSERT_EQ(files.size(), 1u) << "the test file did not stay";
            EXPECT_TRUE(files[0].attributes & FILE_ATTRIBUTE_READONLY);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].operation, "append");
            RemoveDesktopFiles();  // the next case starts on a clean desktop
        }
    }
}

// The box of a tool that gave up on its lock, dismissed: the tool ends with
// exit code 2, the control went, and the test file, which the lock held
// then, is named in `text`.
void ExpectEndNamingTheHeldTestFile(ToolSession& tool, HWND box, const std::wstring& text)
{
    ASSERT_TRUE(DismissBox(box));
    ASSERT_TRUE(tool.Process().WaitForExit());
    EXPECT_EQ(tool.Process().ExitCode(), 2u);
    const auto files = DesktopFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].path.find(L"\\TamrelDetectFile_"), std::wstring::npos) << testing::PrintToString(files[0].path);
    EXPECT_NE(text.find(files[0].path), std::wstring::npos) << testing::PrintToString(text);
    std::wstring control = files[0].path;
    control.replace(control.find(L"TamrelDetectFile_"), 17, L"TamrelDetectCtrl_");
    EXPECT_EQ(GetFileAttributesW(control.c_str()), INVALID_FILE_ATTRIBUTES) << "the control file stayed";
    RemoveDesktopFiles();
}

// A lock library that faults inside VsAppend: the tool says so and ends,
// leaving only what the lock may still hold, named in its box, which has no
// owner (the window's thread waits where the fault left it).
TEST_F(Detection, ALockLibraryThatFaultsIsAnErrorAndNoFileItCouldRemoveStays)
{
    ToolSession tool(L"crashappend");
    ASSERT_TRUE(tool.Main());
    tool.PressDetect();
    const HWND box = tool.WaitForEndBox();
    ASSERT_TRUE(box) << "no box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    const std::wstring text = BoxText(box);
    EXPECT_EQ(text.rfind(L"The lock library failed inside VsAppend (exception 0xC0000005).", 0), 0u)
        << testing::PrintToString(text);
    ExpectEndNamingTheHeldTestFile(tool, box, text);
}

// Lock libraries that fault elsewhere than on the calling thread: the tool
// ends with the box that says so, naming what the lock may still hold; where
// a thread of the lock's keeps the heap's lock, nothing can be shown, and the
// tool ends within the end's bound, with its code.
TEST_F(Detection, ALockLibraryThatFaultsOnAThreadOfItsOwnEndsTheTool)
{
    const std::wstring kInAppend = L"The lock library failed inside VsAppend (exception 0xC0000005).";
    const struct {
        const wchar_t* variant;
        std::vector<std::wstring> box;  // how the box begins, one of these; none: no box
    } cases[] = {
        {L"faultthread", {kInAppend}},
        // From a library whose own filter, set as it loaded, would end the tool with exit code 0.
        {L"ownfilter", {kInAppend}},
        // The thread may fault before the call is over as the tool sees it.
        {L"faultafter",
         {L"The lock library failed on a thread of its own after VsAppend returned (exception 0xC0000005).", kInAppend}},
        // Inside the system's code, on the lock's thread, while the window waits
        // beside the control: the lock's all the same.
        {L"faultoutside",
         {L"The lock library failed on a thread of its own after VsAppend returned (exception 0xC0000005)."}},
        {L"heaplock", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.variant)));
        ToolSession tool(c.variant);
        ASSERT_TRUE(tool.Main());
        tool.PressDetect();
        if (c.box.empty()) {
            ASSERT_TRUE(tool.Process().WaitForExit(std::chrono::milliseconds(kLockEndBoundMs) + 10s)) << "still runs";
            EXPECT_EQ(tool.Process().ExitCode(), 2u);
            RemoveDesktopFiles();
            continue;
        }
        const HWND box = tool.WaitForEndBox();
        ASSERT_TRUE(box) << "no box";
        EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
        const std::wstring text = BoxText(box);
        EXPECT_TRUE(std::any_of(c.box.begin(), c.box.end(),
                                [&](const std::wstring& start) { return text.rfind(start, 0) == 0; }))
            << testing::PrintToString(text);
        ExpectEndNamingTheHeldTestFile(tool, box, text);
    }
}

// A lock whose call never returns: the window ends within the bound with a
// box of its own (its window's thread is inside the call, so the box has no
// owner), names what remains, and ends.
TEST_F(Detection, ALockCallThatDoesNotReturnEndsTheToolWithABoxOfItsOwn)
{
    // Never let go: the stand-in waits a minute.
    const std::wstring release = WindowToolDirectory() + L"waiting\\Vostrin.release";
    DeleteFileW(release.c_str());
    ToolSession tool(L"waiting");
    ASSERT_TRUE(tool.Main());
    tool.PressDetect();
    const HWND box = tool.WaitForEndBox(45s);
    ASSERT_TRUE(box) << "no box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    const std::wstring text = BoxText(box);
    EXPECT_EQ(text.rfind(L"The lock library did not return from VsAppend within 30 s.", 0), 0u)
        << testing::PrintToString(text);
    ExpectEndNamingTheHeldTestFile(tool, box, text);
    DeleteFileW((WindowToolDirectory() + L"waiting\\Vostrin.entered").c_str());
}

// A lock library that faults inside VsRemove at the close, after two
// detections: the lock can no longer be asked, so the run's files are
// removed where nothing holds them and named where they remain, every one.
// The close comes as a message that the system sends (DefWindowProc's
// WM_CLOSE), inside frames of its own that may swallow a fault.
TEST_F(Detection, ALockLibraryThatFaultsAtTheCloseNamesEveryFileOfTheRun)
{
    ToolSession tool(L"crashremove");
    ASSERT_TRUE(tool.Main());
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        const HWND box = tool.ClickDetect();
        ASSERT_TRUE(box) << "no verdict";
        EXPECT_EQ(BoxText(box), L"Tamrel works properly");
        ASSERT_TRUE(DismissBox(box));
    }
    ASSERT_EQ(DesktopFiles().size(), 2u) << "the two test files under the lock";
    PostMessageW(tool.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    const HWND box = tool.WaitForEndBox();
    ASSERT_TRUE(box) << "no box after the fault; the tool "
                     << (tool.Process().WaitForExit(std::chrono::milliseconds(100))
                             ? "ended with " + std::to_string(tool.Process().ExitCode())
                             : std::string("still runs"));
    const std::wstring text = BoxText(box);
    EXPECT_EQ(text.rfind(L"The lock library failed inside VsRemove (exception 0xC0000005).", 0), 0u)
        << testing::PrintToString(text);
    ASSERT_TRUE(DismissBox(box));
    ASSERT_TRUE(tool.Process().WaitForExit());
    EXPECT_EQ(tool.Process().ExitCode(), 2u);
    // Each file that stayed is named, once (the faulting one is also the
    // run's first); none is left unnamed.
    for (const DesktopFile& file : DesktopFiles()) {
        EXPECT_NE(text.find(file.path), std::wstring::npos) << "not named: " << testing::PrintToString(file.path);
        EXPECT_EQ(text.find(file.path), text.rfind(file.path)) << "named twice: " << testing::PrintToString(file.path);
    }
    RemoveDesktopFiles();
}

}  // namespace
