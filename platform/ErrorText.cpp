#include "ErrorText.h"

#include <new>

#include "Exceptions.h"

std::wstring ErrorBoxText(const std::wstring& message)
{
    if (!message.empty() && message.back() > L'.')
        return message + L'.';
    return message;
}

std::optional<std::wstring> ErrorTextOf(std::exception_ptr error) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            return std::nullopt;
        } catch (const Exception& e) {
            return ErrorBoxText(e.Message());
        } catch (const std::bad_alloc&) {
            return std::wstring(L"Out of memory.");
        } catch (const std::exception& e) {
            const std::string what = e.what();
            return ErrorBoxText(std::wstring(what.begin(), what.end()));
        } catch (...) {
            return std::wstring(L"Unknown error.");
        }
    } catch (...) {
        return std::wstring(L"Out of memory.");
    }
}
