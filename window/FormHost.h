#pragma once
// What a form needs of the application that runs it. The application object
// implements it; a test can build a form on a host of its own.
#include <windows.h>

#include <exception>

class TForm;

class TFormHost {
public:
    virtual ~TFormHost() = default;
    // The default error handler, for whatever one of the form's handlers throws.
    virtual void HandleException(std::exception_ptr error) noexcept = 0;
    // The icon of the form's window class.
    virtual HICON Icon() const noexcept = 0;
    // The form's window gets its own taskbar button.
    virtual bool FormOnTaskBar() const noexcept = 0;
    // The form's OnClose has let it close (any action but caNone).
    virtual void FormClosed(TForm& form) noexcept = 0;
};
