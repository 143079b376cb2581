// The reference for the benchmark: the simplest Win32 program of the same
// kind as the tool, with one window and one button, whose click makes the
// plain steps of a detection and nothing more: a test file on the desktop
// through the INI writer, read-only, VsAppend, DeleteFileW, the verdict in a
// message box; the close takes each file out of the lock and deletes it.
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lock/Vostrin.h"

namespace {

constexpr int kButtonId = 1;
std::vector<std::wstring> g_files;

void Detect(HWND owner)
{
    wchar_t desktop[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t name[64];
    std::swprintf(name, 64, L"\\TamrelDetectFile_%04u%02u%02u%02u%02u%02u%03u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    const std::wstring path = std::wstring(desktop) + name;
    WritePrivateProfileStringW(L"test", L"test", L"test", path.c_str());
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string ansi(path.begin(), path.end());  // the benchmark's desktop is plain ASCII
    VsAppend(ansi.c_str());
    const bool refused = DeleteFileW(path.c_str()) == FALSE;
    g_files.push_back(path);
    MessageBoxW(owner, refused ? L"Tamrel works properly" : L"Tamrel is not working properly", L"Reference",
                MB_OK | MB_ICONINFORMATION);
}

void CleanUp()
{
    for (const std::wstring& path : g_files) {
        const std::string ansi(path.begin(), path.end());
        VsRemove(ansi.c_str());
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateWindowExW(0, L"BUTTON", L"Detect", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 176, 104, 75, 25,
                        hwnd, reinterpret_cast<HMENU>(kButtonId), nullptr, nullptr);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(GetDlgItem(hwnd, kButtonId));
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED)
            Detect(hwnd);
        return 0;
    case WM_CLOSE:
        CleanUp();
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"ReferenceWindow";
    if (!RegisterClassExW(&wc))
        return 1;
    RECT frame{0, 0, 437, 226};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND hwnd = CreateWindowExW(0, L"ReferenceWindow", L"Reference", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    ShowWindow(hwnd, show);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
