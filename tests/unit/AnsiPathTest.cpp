#include "lock/AnsiPath.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(AnsiPath, OnlyAnExactFormReachesTheLock)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the table is written for code page 1252; this system has " << GetACP();
    const struct {
        const wchar_t* path;
        std::optional<std::string> expected;
    } cases[] = {
        {L"C:\\Users\\someone\\Desktop\\TamrelDetectFile_1", "C:\\Users\\someone\\Desktop\\TamrelDetectFile_1"},
        {L"C:\\Desktop\\caf\u00e9", "C:\\Desktop\\caf\xe9"},  // in the code page: the same bytes as always
        {L"", ""},
        {L"C:\\\u0141ukasz\\Desktop", std::nullopt},  // best fit would give "L"
        {L"C:\\d\uff3c..\uff3c..\\x", std::nullopt},    // best fit would give "\", another folder
        {L"C:\\x\u4e2dy", std::nullopt},                 // the default character "?"
        {L"C:\\what?", "C:\\what?"},                     // a real "?" is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
        EXPECT_EQ(ExactAnsiPath(c.path), c.expected);
    }
}

}  // namespace
