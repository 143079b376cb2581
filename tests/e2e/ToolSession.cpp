#include "ToolSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/Links.h"
#include "support/ProgramFolder.h"

using namespace driver;

std::wstring E2eDirectory() { return ProgramFolder(); }

std::wstring WindowToolDirectory() { return E2eDirectory() + L"window\\"; }

ToolSession::ToolSession(const std::wstring& variant)
    : journal_(WindowToolDirectory() + variant + L"\\"),
      process_(std::make_unique<ToolProcess>(WindowToolDirectory() + variant + L"\\TamrelDetectTool.exe"))
{
    // Both handles stay null when the process did not start, for "nolib", or when no main window
    // came.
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
    HWND box = WaitForOwnedBox(main_, std::chrono::seconds(30));
    if (box)
        WaitUntilDrawn(box);
    return box;
}

HWND ToolSession::WaitForEndBox(std::chrono::milliseconds within)
{
    HWND box = nullptr;
    // This box has no owner, so it is sought by the dialog class among the process's windows, not
    // through main_.
    if (!driver::WaitFor([&] { return (box = process_->FindWindowOfClass(L"#32770")) != nullptr; }, within))
        return nullptr;
    WaitUntilDrawn(box);
    return box;
}

void ToolSession::PressDetect() const
{
    // A mouse click lands on whatever window is on top: where the tool's
    // cannot come to the front, the button is clicked by its message.
    if (Activate(main_))
        Click(button_);
    else
        PostMessageW(button_, BM_CLICK, 0, 0);
}

HWND ToolSession::ClickDetect() const
{
    PressDetect();
    return WaitForBox();
}

bool ToolSession::CloseAndWait()
{
    PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return process_->WaitForExit();
}

std::string Ansi(const std::wstring& text)
{
    // With length -1 the size counts the ending null: "abc" in a single-byte code page gives 4,
    // cut to 3 below. A failed conversion gives 0 and an empty string.
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

std::vector<DesktopFile> DesktopFiles()
{
    std::vector<DesktopFile> files;
    for (const std::wstring& name : DesktopToolFiles()) {
        const std::wstring path = DesktopDirectory() + name;
        files.push_back({path, GetFileAttributesW(path.c_str())});
    }
    return files;
}

void RemoveDesktopFiles()
{
    for (const DesktopFile& file : DesktopFiles()) {
        // DeleteFileW refuses a read-only file, so the attributes are reset first.
        SetFileAttributesW(file.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(file.path.c_str());
    }
}
