#include "platform/EventLog.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Every insert's characters with its NUL.
size_t EventSize(const std::vector<std::wstring>& inserts)
{
    return std::accumulate(inserts.begin(), inserts.end(), size_t{0},
                           [](size_t sum, const std::wstring& s) { return sum + s.size() + 1; });
}

TEST(EventInsert, ALongInsertIsCutAndMarkedNeverInsideASurrogatePair)
{
    EXPECT_EQ(EventInsert(L"C:\\Users\\a\\Desktop\\", 100), L"C:\\Users\\a\\Desktop\\");
    EXPECT_EQ(EventInsert(L"abcdefgh", 6), L"abc...");
    // A pair that the cut would split is left out whole.
    EXPECT_EQ(EventInsert(L"ab\xD83D\xDE00yyyy", 6), L"ab...");
}

// Two inserts as long as one may be (a folder of 32,005 characters, and a
// message naming it) would make an event of 128 KB, which the log refuses.
TEST(EventInsert, TheWholeEventStaysUnderTheLogsLimit)
{
    const std::wstring folder = L"\\\\?\\C:\\" + std::wstring(31998, L'd');
    const std::wstring message = L"Unable to find the folder " + folder;
    const std::vector<std::wstring> inserts{L"(none)", folder, L"TamrelCheck", L"1.0.0.0", message};
    const std::vector<std::wstring> taken = EventInserts(inserts);
    ASSERT_EQ(taken.size(), inserts.size());
    EXPECT_LE(EventSize(taken), kMaxEventCharacters);
    // UTF-16: two bytes a character, half of ETW's 64K at most.
    EXPECT_LE(EventSize(taken) * sizeof(wchar_t), 32000u);
    EXPECT_EQ(taken[0], L"(none)");
    EXPECT_EQ(taken[2], L"TamrelCheck");
    EXPECT_EQ(taken[3], L"1.0.0.0");
    for (const size_t cut : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(cut);
        ASSERT_GT(taken[cut].size(), 3u);
        EXPECT_TRUE(taken[cut].ends_with(L"..."));
        EXPECT_EQ(inserts[cut].rfind(taken[cut].substr(0, taken[cut].size() - 3), 0), 0u);
        // The room left is shared: neither long insert is starved.
        EXPECT_GT(taken[cut].size(), kMaxEventCharacters / 3);
    }
    // An event that fits is left as it is.
    const std::vector<std::wstring> small{L"C:\\Users\\a\\Desktop\\TamrelDetectFile_1", L"C:\\Users\\a\\Desktop\\",
                                          L"TamrelCheck", L"1.0.0.0", L"Tamrel works properly"};
    EXPECT_EQ(EventInserts(small), small);
}

}  // namespace
