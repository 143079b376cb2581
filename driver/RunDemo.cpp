// Starts the tool, runs one detection through its window as a person would,
// saves pictures of the window and of the verdict, then closes the tool and
// checks that the desktop was left clean.
//   tool_demo <TamrelDetectTool.exe> <folder for the pictures>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Driver.h"

using namespace driver;

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "demo: %s\n", what);
    return 1;
}

std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return Fail("usage: tool_demo <TamrelDetectTool.exe> <picture folder>");
    const std::wstring pictures = std::wstring(argv[2]) + L"\\";
    const std::vector<std::wstring> before = DesktopToolFiles();

    ToolProcess tool(argv[1]);
    if (!tool.Started())
        return Fail("the tool did not start");
    HWND main = tool.WaitForMainWindow();
    if (!main)
        return Fail("no main window appeared");
    Activate(main);
    WaitUntilDrawn(main);
    if (!WritePng(CaptureWindow(main), pictures + L"window.png"))
        return Fail("cannot write window.png");

    const Picture screenBefore = CaptureScreen();
    Click(GetDlgItem(main, 1));
    HWND box = WaitForOwnedBox(main);
    // The end after a lock failure shows its box without an owner.
    if (!box)
        box = tool.FindWindowOfClass(L"#32770");
    if (!box)
        return Fail("no verdict appeared");
    // The verdict and the window behind it.
    RECT mainRect, boxRect, both;
    GetWindowRect(main, &mainRect);
    GetWindowRect(box, &boxRect);
    const Picture boxPlaceBefore = Crop(screenBefore, boxRect);
    UnionRect(&both, &mainRect, &boxRect);
    // A new prefix may paint the frame well before the text.
    WaitUntilInked(GetDlgItem(box, 0xFFFF));
    WaitUntilDrawn(box, &boxPlaceBefore);
    if (!WritePng(Capture(both), pictures + L"verdict.png"))
        return Fail("cannot write verdict.png");
    const std::wstring verdict = BoxText(box);
    std::printf("verdict: %s\n", Narrow(verdict).c_str());
    std::printf("files on the desktop while the window is open: %u\n",
                static_cast<unsigned>(DesktopToolFiles().size() - before.size()));
    if (!DismissBox(box))
        return Fail("the verdict box did not close");

    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!tool.WaitForExit())
        return Fail("the tool did not exit");
    std::printf("exit code: %lu\n", tool.ExitCode());
    // Every file of the tool's that was not there before, test file or control file.
    std::vector<std::wstring> remaining;
    for (const std::wstring& name : DesktopToolFiles())
        if (std::find(before.begin(), before.end(), name) == before.end())
            remaining.push_back(name);
    if (remaining.empty())
        std::printf("desktop left clean: no file of the tool remains\n");
    else
        std::printf("desktop NOT clean: %u files of the tool remain:\n", static_cast<unsigned>(remaining.size()));
    for (const std::wstring& name : remaining)
        std::printf("  %s\n", Narrow(name).c_str());
    // The run command names the pictures itself, in the paths of the host.
    return remaining.empty() && tool.ExitCode() == 0 ? 0 : 1;
}
