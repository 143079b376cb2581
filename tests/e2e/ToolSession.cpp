#include "ToolSession.h"

#include <gtest/gtest.h>

using namespace driver;

std::wstring E2eDirectory()
{
    wchar_t name[MAX_PATH];
    GetModuleFileNameW(nullptr, name, MAX_PATH);
    std::wstring path = name;
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

ToolSession::ToolSession(const std::wstring& variant)
    : journal_(E2eDirectory() + variant + L"\\"),
      process_(std::make_unique<ToolProcess>(E2eDirectory() + variant + L"\\TamrelDetectTool.exe"))
{
    if (!process_->Started())
        return;
    if (variant == L"nolib")
        return;
    main_ = process_->WaitForMainWindow();
    if (main_)
        button_ = GetDlgItem(main_, 1);
}

HWND ToolSession::WaitForBox() const
{
    HWND box = WaitForOwnedBox(main_);
    if (box)
        WaitUntilDrawn(box);
    return box;
}

HWND ToolSession::ClickDetect() const
{
    Activate(main_);
    Click(button_);
    return WaitForBox();
}

bool ToolSession::CloseAndWait()
{
    PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return process_->WaitForExit();
}

std::vector<DesktopFile> DesktopFiles()
{
    std::vector<DesktopFile> files;
    for (const std::wstring& name : DesktopTestFiles()) {
        const std::wstring path = DesktopDirectory() + name;
        files.push_back({path, GetFileAttributesW(path.c_str())});
    }
    return files;
}

void RemoveDesktopFiles()
{
    for (const DesktopFile& file : DesktopFiles()) {
        SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.path.c_str());
    }
}
