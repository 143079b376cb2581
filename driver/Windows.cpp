#include "Driver.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace driver {

namespace {

BOOL CALLBACK Collect(HWND hwnd, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> ChildWindows(HWND parent)
{
    std::vector<HWND> windows;
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::wstring WindowText(HWND hwnd)
{
    wchar_t text[1024] = {};
    GetWindowTextW(hwnd, text, 1024);
    return text;
}

std::wstring ClassName(HWND hwnd)
{
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    return name;
}

HWND FindOwnedBox(HWND owner)
{
    for (HWND hwnd : TopLevelWindows())
        if (GetWindow(hwnd, GW_OWNER) == owner && IsWindowVisible(hwnd) && ClassName(hwnd) == L"#32770")
            return hwnd;
    return nullptr;
}

HWND WaitForOwnedBox(HWND owner, std::chrono::milliseconds limit, std::chrono::milliseconds interval)
{
    HWND box = nullptr;
    WaitFor([&] { return (box = FindOwnedBox(owner)) != nullptr; }, limit, interval);
    return box;
}

std::wstring BoxText(HWND box) { return WindowText(GetDlgItem(box, 0xFFFF)); }

namespace {

HWND IconControl(HWND box)
{
    for (HWND child : ChildWindows(box))
        if (ClassName(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child))
            return child;
    return nullptr;
}

// `icon` drawn at its natural size on the background colour `background`.
Picture Render(HICON icon, int width, int height, DWORD background)
{
    return Draw(width, height, background, [&](HDC dc) { DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL); });
}

long long Difference(const Picture& a, const Picture& b)
{
    long long sum = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
    return sum;
}

}  // namespace

int BoxIcon(HWND box)
{
    HWND control = IconControl(box);
    if (!control)
        return 0;
    // The box may be up before its icon is painted.
    Picture shown;
    const bool painted = WaitFor([&] {
        shown = CaptureWindow(control);
        return std::any_of(shown.pixels.begin(), shown.pixels.end(), [&](DWORD p) { return p != shown.pixels[0]; });
    }, 5s);
    if (!painted)
        return 0;
    const int candidates[] = {32516 /* information */, 32513 /* error */, 32515 /* warning */, 32514 /* question */};
    int best = 0;
    long long bestDifference = std::numeric_limits<long long>::max();
    for (int id : candidates) {
        const Picture drawn = Render(LoadIconW(nullptr, MAKEINTRESOURCEW(id)), shown.width, shown.height, shown.pixels[0]);
        const long long difference = Difference(shown, drawn);
        if (difference < bestDifference)
            best = id, bestDifference = difference;
    }
    return best;
}

HWND FocusOf(HWND hwnd)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

bool Activate(HWND hwnd)
{
    SetForegroundWindow(hwnd);
    if (WaitFor([&] { return GetForegroundWindow() == hwnd; }, 1s))
        return true;
    // Refused: with this thread's input joined to the foreground window's,
    // the system takes the call as that program's own.
    const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD self = GetCurrentThreadId();
    const bool joined = foreground && foreground != self && AttachThreadInput(self, foreground, TRUE);
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
    if (joined)
        AttachThreadInput(self, foreground, FALSE);
    return WaitFor([&] { return GetForegroundWindow() == hwnd; }, 1s);
}

void PressKey(WORD key, const std::vector<WORD>& modifiers)
{
    std::vector<INPUT> inputs;
    const auto add = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    for (WORD m : modifiers)
        add(m, false);
    add(key, false);
    add(key, true);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        add(*m, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Click(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

bool DismissBox(HWND box)
{
    if (Activate(box))
        PressKey(VK_RETURN);
    else
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); });
}

}  // namespace driver
