#include "platform/EventLog.h"

#include <gtest/gtest.h>

namespace {

TEST(EventInsert, ALongInsertIsCutToWhatTheLogTakesAndMarked)
{
    const std::wstring fits(kMaxInsertLength, L'a');
    EXPECT_EQ(EventInsert(fits), fits);
    EXPECT_EQ(EventInsert(L"C:\\Users\\a\\Desktop\\"), L"C:\\Users\\a\\Desktop\\");

    // A folder of 32,005 characters, as the check takes one.
    const std::wstring folder = L"\\\\?\\C:\\" + std::wstring(31998, L'd');
    const std::wstring cut = EventInsert(folder);
    EXPECT_EQ(cut.size(), kMaxInsertLength);
    EXPECT_EQ(cut.substr(0, kMaxInsertLength - 3), folder.substr(0, kMaxInsertLength - 3));
    EXPECT_EQ(cut.substr(kMaxInsertLength - 3), L"...");

    // A surrogate pair that the cut would split is left out whole.
    std::wstring pairs = std::wstring(kMaxInsertLength - 4, L'x') + L"\xD83D\xDE00" + std::wstring(10, L'y');
    const std::wstring cutPairs = EventInsert(pairs);
    EXPECT_LE(cutPairs.size(), kMaxInsertLength);
    EXPECT_EQ(cutPairs, std::wstring(kMaxInsertLength - 4, L'x') + L"...");
}

}  // namespace
