#include "Application.h"

#include <cwctype>

#include "ErrorText.h"
#include "Exceptions.h"
#include "LibrarySearch.h"

namespace {
TApplication g_application;
}  // namespace

TApplication* Application = &g_application;

TApplication::TApplication() : icon_(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON")) {}

void TApplication::Initialize() { RestrictLibrarySearch(); }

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
        form.Construct(className, ParseFormDescription(LoadDescriptionResource(resource.c_str())));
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
        if (mainForm_->IsClickKey(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void TApplication::HandleException(std::exception_ptr error) noexcept
{
    if (const std::optional<std::wstring> text = ErrorTextOf(error))
        MessageBoxW(GetActiveWindow(), text->c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}
