#include "DateTimeFormat.h"

#include <cwctype>

#include "SysUtils.h"

namespace {

void AppendNumber(std::wstring& out, unsigned value, unsigned minDigits) { out += IntToStr(value, minDigits); }

}  // namespace

std::wstring FormatDateTime(std::wstring_view format, const SYSTEMTIME& time)
{
    std::wstring out;
    bool afterHour = false;
    size_t i = 0;
    while (i < format.size()) {
        const wchar_t letter = static_cast<wchar_t>(std::towupper(format[i]));
        size_t run = 1;
        while (i + run < format.size() && static_cast<wchar_t>(std::towupper(format[i + run])) == letter)
            ++run;
        const bool twoDigits = run >= 2;
        switch (letter) {
        case L'Y':
            if (run >= 3)
                AppendNumber(out, time.wYear, 4);
            else
                AppendNumber(out, time.wYear % 100u, 2);
            afterHour = false;
            break;
        case L'M':
            if (afterHour)
                AppendNumber(out, time.wMinute, twoDigits ? 2 : 1);
            else
                AppendNumber(out, time.wMonth, twoDigits ? 2 : 1);
            afterHour = false;
            break;
        case L'D':
            AppendNumber(out, time.wDay, twoDigits ? 2 : 1);
            afterHour = false;
            break;
        case L'H':
            AppendNumber(out, time.wHour, twoDigits ? 2 : 1);
            afterHour = true;
            break;
        case L'N':
            AppendNumber(out, time.wMinute, twoDigits ? 2 : 1);
            afterHour = false;
            break;
        case L'S':
            AppendNumber(out, time.wSecond, twoDigits ? 2 : 1);
            afterHour = false;
            break;
        case L'Z':
            AppendNumber(out, time.wMilliseconds, run >= 3 ? 3 : 1);
            afterHour = false;
            break;
        default:
            out.append(format.substr(i, run));
            break;
        }
        i += run;
    }
    return out;
}
