#include "check/ConsoleText.h"

#include <gtest/gtest.h>

namespace {

// The line reaches a pipe in every code page a console can have, those that
// take no conversion flags included.
TEST(ConsoleText, EveryConsoleCodePageGetsTheLine)
{
    const struct {
        UINT codePage;
        std::string expected;
    } cases[] = {
        {437, "Tamrel works properly\r\n"},
        {1252, "Tamrel works properly\r\n"},
        {CP_UTF8, "Tamrel works properly\r\n"},
        {65000, "Tamrel works properly\r\n"},  // UTF-7, one of the code pages that take no flags
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        if (!IsValidCodePage(c.codePage)) {
            ADD_FAILURE() << "this system lacks the code page";
            continue;
        }
        EXPECT_EQ(InCodePage(c.codePage, L"Tamrel works properly\r\n"), c.expected);
    }
}

TEST(ConsoleText, ALetterTheCodePageLacksIsNeverALookAlike)
{
    // "Ł" has a best fit "L" in code page 1252; the line must not name another path.
    EXPECT_EQ(InCodePage(1252, L"C:\\\u0141ukasz"), "C:\\?ukasz");
    EXPECT_EQ(InCodePage(CP_UTF8, L"\u0141"), "\xC5\x81");
}

}  // namespace
