#pragma once
// Drives the built tool from outside, through the Win32 API, as a person
// would: start it, find its windows, press keys, click, read and capture.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace driver {

using namespace std::chrono_literals;

// Polls `condition` every `interval` until it holds or `limit` has passed;
// true when it held. An interval of zero only yields between polls.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s,
             std::chrono::milliseconds interval = 10ms);

class ToolProcess {
public:
    // Starts `exe` with its own folder as the working directory, or the one given.
    explicit ToolProcess(const std::wstring& exe, const std::wstring& workingDirectory = {});
    ~ToolProcess();  // ends the process if it still runs
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    HANDLE Handle() const { return process_; }
    bool WaitForExit(std::chrono::milliseconds limit = 20s) const;
    DWORD ExitCode() const;
    // The visible top-level window of class `className`, or null.
    HWND FindWindowOfClass(const wchar_t* className) const;
    // Waits for the visible window of `className` with the focus inside it.
    HWND WaitForMainWindow(std::chrono::milliseconds limit = 20s, const wchar_t* className = L"TfrmMain",
                           std::chrono::milliseconds interval = 10ms) const;

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The message box (dialog class #32770) owned by `owner`, or null.
HWND FindOwnedBox(HWND owner);
HWND WaitForOwnedBox(HWND owner, std::chrono::milliseconds limit = 10s, std::chrono::milliseconds interval = 10ms);
std::vector<HWND> TopLevelWindows();
std::vector<HWND> ChildWindows(HWND parent);
std::wstring WindowText(HWND hwnd);
std::wstring ClassName(HWND hwnd);
// The text of a message box (its static control 0xFFFF).
std::wstring BoxText(HWND box);
// The icon a message box shows, as the IDI_ number of the system icon whose
// pixels match it best; 0 when the box has no icon.
int BoxIcon(HWND box);
// Dismisses a box with Enter and waits until it is gone; where the box
// cannot have the foreground, with the OK command the Enter key would give.
bool DismissBox(HWND box);

// The focused window of the thread that owns `hwnd`.
HWND FocusOf(HWND hwnd);
// Makes `hwnd` the foreground window; false where the system does not let
// this program do so (Windows lets only the foreground program, or one it
// started, set the foreground: Microsoft, SetForegroundWindow).
bool Activate(HWND hwnd);
// Why a test that types into a window skipped.
inline constexpr char kNoForeground[] =
    "the tool's window could not be made the foreground one (another program has it, which Windows lets keep it)";
// Presses and releases `key`, holding the modifier keys in `modifiers`.
void PressKey(WORD key, const std::vector<WORD>& modifiers = {});
// Left click at the centre of `hwnd`.
void Click(HWND hwnd);

// Screen pixels, top-down, 0x00RRGGBB.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
};
// A picture that `draw` paints into a memory device context, on `background`.
Picture Draw(int width, int height, DWORD background, const std::function<void(HDC)>& draw);
Picture Capture(const RECT& screenRect);
Picture CaptureWindow(HWND hwnd);
Picture CaptureScreen();
Picture Crop(const Picture& screen, const RECT& r);
// Waits until the window's picture on the screen has settled (two captures in
// a row alike, and unlike `before` when given); true when it did.
bool WaitUntilDrawn(HWND hwnd, const Picture* before = nullptr);
// Waits until something is drawn in the window: its picture has more than
// one colour (a text control whose text has been painted); true when it has.
bool WaitUntilInked(HWND hwnd);
bool WritePng(const Picture& picture, const std::wstring& path);

// The desktop as the tool names its files: the final path, ending in a backslash.
std::wstring DesktopDirectory();
// Names there of every file of the tool's: test files and control files.
std::vector<std::wstring> DesktopToolFiles();

}  // namespace driver
