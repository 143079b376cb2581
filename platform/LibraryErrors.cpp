// The errors that the C++ library's containers raise (a string too long, an
// index out of range, ...). The library's own versions build their messages
// from a second, narrow string implementation that would add some 85 KB to
// the program; these raise the same conditions as the platform's Exception,
// which the default error handler shows like any other, or as the standard's
// own message-less types.
#include <cstdarg>
#include <cstddef>
#include <exception>
#include <new>
#include <typeinfo>

#include "Exceptions.h"
#include "SysUtils.h"

namespace {

void AppendNarrow(std::wstring& text, const char* narrow)
{
    for (const char* c = narrow ? narrow : ""; *c; ++c)
        text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
}

[[noreturn]] void Raise(const char* message)
{
    std::wstring text;
    AppendNarrow(text, message);
    throw Exception(text);
}

// The library's formatted messages use %s, %zu and %% alone.
std::wstring Format(const char* format, va_list arguments)
{
    std::wstring text;
    for (const char* c = format ? format : ""; *c; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            AppendNarrow(text, va_arg(arguments, const char*));
            ++c;
        } else if (c[0] == '%' && c[1] == 'z' && c[2] == 'u') {
            text += IntToStr(static_cast<long long>(va_arg(arguments, size_t)));
            c += 2;
        } else if (c[0] == '%' && c[1] == '%') {
            text += L'%';
            ++c;
        } else {
            text += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        }
    }
    return text;
}

}  // namespace

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
void __throw_logic_error(const char* message) { Raise(message); }
void __throw_domain_error(const char* message) { Raise(message); }
void __throw_invalid_argument(const char* message) { Raise(message); }
void __throw_length_error(const char* message) { Raise(message); }
void __throw_out_of_range(const char* message) { Raise(message); }
void __throw_out_of_range_fmt(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::wstring text = Format(format, arguments);
    va_end(arguments);
    throw Exception(text);
}
void __throw_runtime_error(const char* message) { Raise(message); }
void __throw_range_error(const char* message) { Raise(message); }
void __throw_overflow_error(const char* message) { Raise(message); }
void __throw_underflow_error(const char* message) { Raise(message); }
}  // namespace std
