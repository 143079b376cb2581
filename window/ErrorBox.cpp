#include "ErrorBox.h"

#include <windows.h>

#include "platform/ErrorText.h"

void ShowErrorBox(std::exception_ptr error, const std::wstring& caption) noexcept
{
    if (const std::optional<std::wstring> text = ErrorTextOf(error))
        MessageBoxW(GetActiveWindow(), text->c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
