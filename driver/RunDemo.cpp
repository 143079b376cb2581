// Starts the tool, runs one detection through its window as a person would,
// saves pictures of the window and of the verdict, then closes the tool and
// checks that the desktop was left clean.
//   tool_demo <TamrelDetectTool.exe> <folder for the pictures>
#include <cstdio>
#include <string>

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
    const auto before = DesktopTestFiles().size();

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
                static_cast<unsigned>(DesktopTestFiles().size() - before));
    if (!DismissBox(box))
        return Fail("the verdict box did not close");

    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (!tool.WaitForExit())
        return Fail("the tool did not exit");
    std::printf("exit code: %lu\n", tool.ExitCode());
    const auto after = DesktopTestFiles().size();
    std::printf(after == before ? "desktop left clean: no test file remains\n"
                                : "desktop NOT clean: %u test files remain\n",
                static_cast<unsigned>(after - before));
    // The run command names the pictures itself, in the paths of the host.
    return after == before && tool.ExitCode() == 0 ? 0 : 1;
}
