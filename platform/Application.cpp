#include "Application.h"

#include <cwctype>

#include "Exceptions.h"

namespace {
TApplication g_application;
}  // namespace

TApplication* Application = &g_application;

TApplication::TApplication() : icon_(LoadIconW(GetModuleHandleW(nullptr), L"MAINICON")) {}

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

std::wstring ErrorBoxText(const std::wstring& message)
{
    if (!message.empty() && message.back() > L'.')
        return message + L'.';
    return message;
}

void TApplication::HandleException(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::bad_alloc&) {
        ShowException(L"Out of memory");
    } catch (const std::exception& e) {
        const std::string what = e.what();
        ShowException(std::wstring(what.begin(), what.end()));
    } catch (...) {
        ShowException(L"Unknown error");
    }
}

void TApplication::ShowException(const std::wstring& message) noexcept
{
    try {
        const std::wstring text = ErrorBoxText(message);
        MessageBoxW(GetActiveWindow(), text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxW(GetActiveWindow(), L"Out of memory.", title_.c_str(), MB_OK | MB_ICONERROR);
    }
}
