#include "Application.h"

#include <cwctype>

#include "ErrorBox.h"
#include "platform/LibrarySearch.h"

namespace {
TApplication g_application;
}  // namespace

TApplication* Application = &g_application;

TApplication::TApplication()
{
    const wchar_t* text = nullptr;
    // Length 0 asks for a pointer to the resource's own read-only text.
    const int length = LoadStringW(GetModuleHandleW(nullptr), kTitleString, reinterpret_cast<wchar_t*>(&text), 0);
    if (length > 0 && text)
        title_.assign(text, static_cast<size_t>(length));
}

void TApplication::Initialize()
{
    RestrictLibrarySearch();
    // A crash that nothing of the tool's handles ends the process: no error
    // report's dialog, no debugger that waits for someone (Microsoft,
    // SetErrorMode: SEM_NOGPFAULTERRORBOX).
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

TApplication::~TApplication()
{
    // The forms go first, their windows with them.
    while (!forms_.empty())
        forms_.pop_back();
}

bool TApplication::ConstructForm(TForm& form, const wchar_t* className) noexcept
{
    try {
        std::wstring resource = className;
        for (wchar_t& c : resource)
            c = static_cast<wchar_t>(std::towupper(c));
        form.Construct(className, ParseFormDescription(LoadDescriptionResource(resource.c_str())), *this);
        return true;
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    mainForm_->Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (mainForm_->ClickOnEnter(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HICON TApplication::Icon() const noexcept
{
    if (!icon_)
        icon_ = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    return icon_;
}

void TApplication::HandleException(std::exception_ptr error) noexcept { ShowErrorBox(error, title_); }

void TApplication::FormClosed(TForm& form) noexcept
{
    if (&form == mainForm_)
        Terminate();
    else
        ShowWindow(form.Handle(), SW_HIDE);
}
