#include "platform/DateTimeFormat.h"

#include <gtest/gtest.h>

namespace {

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

struct Case {
    const char* name;
    SYSTEMTIME time;
    const wchar_t* format;
    const wchar_t* expected;
};

TEST(FormatDateTime, FollowsTheFieldRules)
{
    const Case cases[] = {
        // MM after HH is the minute; the hour stays on the 24-hour clock.
        {"afternoon", Time(2026, 3, 7, 16, 45, 9, 50), L"YYYYMMDDHHMMSSZZZ", L"20260307164509050"},
        {"midnight", Time(2027, 1, 1, 0, 0, 0, 0), L"YYYYMMDDHHMMSSZZZ", L"20270101000000000"},
        {"last moment of a year", Time(2026, 12, 31, 23, 59, 59, 999), L"YYYYMMDDHHMMSSZZZ", L"20261231235959999"},
        {"single-digit fields", Time(2026, 2, 3, 4, 5, 6, 7), L"YYYYMMDDHHMMSSZZZ", L"20260203040506007"},
        {"minute differs from month", Time(2026, 11, 9, 8, 30, 1, 100), L"YYYYMMDDHHMMSSZZZ", L"20261109083001100"},
        {"year below 1000", Time(987, 6, 5, 4, 3, 2, 1), L"YYYYMMDDHHMMSSZZZ", L"09870605040302001"},
        {"lower case and literals", Time(2026, 3, 7, 16, 45, 9, 50), L"yyyy-mm-dd hh:mm:ss.zzz",
         L"2026-03-07 16:45:09.050"},
        {"N is always the minute", Time(2026, 3, 7, 16, 45, 9, 50), L"YYMMDDNN", L"26030745"},
        {"short fields", Time(2026, 3, 7, 6, 5, 9, 50), L"M/D H:M:S.Z", L"3/7 6:5:9.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatDateTime(c.format, c.time), c.expected);
    }
}

}  // namespace
