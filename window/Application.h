#pragma once
// The application object: owns the main form, runs the message loop, holds
// the title and shows the errors that escape a handler.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "FormHost.h"
#include "Forms.h"

class TApplication : public TFormHost {
public:
    // The title starts as the program's own (string resource kTitleString),
    // so that a box shown before any window names the application is captioned.
    TApplication();
    static constexpr UINT kTitleString = 1;
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // The start-up hook: narrows where the process looks for DLLs, and asks
    // the system for no crash dialog.
    void Initialize();
    // The main form owns the taskbar button (there is no hidden owner window).
    bool MainFormOnTaskBar = false;

    // Builds a form of class T from the description resource named after
    // T::ClassName in capitals; the first form made is the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        auto form = std::make_unique<T>();
        reference = form.get();
        TForm* created = form.get();
        forms_.push_back(std::move(form));
        if (!mainForm_)
            mainForm_ = created;
        if (!ConstructForm(*created, T::ClassName)) {
            reference = nullptr;
            forms_.pop_back();
            if (mainForm_ == created)
                mainForm_ = nullptr;
        }
    }

    // Shows the main form and dispatches messages until Terminate.
    void Run();
    void Terminate() { PostQuitMessage(0); }

    TForm* MainForm() const noexcept { return mainForm_; }
    const std::wstring& Title() const noexcept { return title_; }
    void SetTitle(std::wstring title) { title_ = std::move(title); }
    // MAINICON, loaded when a form first asks for it.
    HICON Icon() const noexcept override;

    // The default error handler: EAbort is silent, anything else is shown.
    void HandleException(std::exception_ptr error) noexcept override;
    bool FormOnTaskBar() const noexcept override { return MainFormOnTaskBar; }
    // Closing the main form ends the application; another form is hidden.
    void FormClosed(TForm& form) noexcept override;

private:
    bool ConstructForm(TForm& form, const wchar_t* className) noexcept;

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    std::wstring title_;
    mutable HICON icon_ = nullptr;
};

extern TApplication* Application;
