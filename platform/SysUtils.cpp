#include "SysUtils.h"

#include <windows.h>

std::wstring WithTrailingBackslash(std::wstring folder)
{
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// Hand-rolled rather than std::to_wstring, which brings the C library's whole
// formatted-output machinery into the program for a few digits.
std::wstring IntToStr(long long value, unsigned minDigits)
{
    wchar_t digits[24];
    wchar_t* end = digits + sizeof digits / sizeof digits[0];
    wchar_t* p = end;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        *--p = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::wstring text;
    if (value < 0)
        text += L'-';
    const size_t count = static_cast<size_t>(end - p);
    if (count < minDigits)
        text.append(minDigits - count, L'0');
    text.append(p, count);
    return text;
}

namespace {

// Runs a path conversion that reports the size it needs, growing the buffer once.
template <class Convert>
std::wstring Converted(const std::wstring& path, Convert convert)
{
    std::wstring out(MAX_PATH, L'\0');
    DWORD length = convert(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (length >= out.size()) {
        out.resize(length);
        length = convert(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    }
    if (length == 0 || length >= out.size())
        return {};
    out.resize(length);
    return out;
}

}  // namespace

std::wstring NormalFolderPath(const std::wstring& folder)
{
    const std::wstring full = Converted(folder, [](const wchar_t* in, wchar_t* out, DWORD size) {
        return GetFullPathNameW(in, size, out, nullptr);
    });
    if (full.empty() || GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    // Only a short name that differs from its long one has a "~"; the long
    // form asks the file system once per name in the path.
    if (full.find(L'~') == std::wstring::npos)
        return WithTrailingBackslash(full);
    const std::wstring longForm = Converted(full, [](const wchar_t* in, wchar_t* out, DWORD size) {
        return GetLongPathNameW(in, out, size);
    });
    return longForm.empty() ? std::wstring() : WithTrailingBackslash(longForm);
}
