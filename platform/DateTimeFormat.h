#pragma once
// Date-time formatter for patterns such as "YYYYMMDDHHMMSSZZZ".
// Letters, case-insensitive: YYYY/YY year, M/MM month (minutes when it follows
// an hour field), D/DD day, H/HH hour (24-hour), N/NN minute, S/SS second,
// Z/ZZZ millisecond. Any other character is copied as it is.
#include <windows.h>

#include <string>
#include <string_view>

std::wstring FormatDateTime(std::wstring_view format, const SYSTEMTIME& time);
