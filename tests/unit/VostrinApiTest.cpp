#include "lock/VostrinApi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/LockJournal.h"
#include "support/TempFolder.h"

namespace {

char DefaultAnsiCharacter()
{
    CPINFO info{};
    GetCPInfo(CP_ACP, &info);
    return static_cast<char>(info.DefaultChar[0]);
}

TEST(VostrinApi, ConvertsToTheAnsiCodePage)
{
    EXPECT_EQ(GetACP(), 1252u) << "the test environment sets code page 1252";
    // U+00E9 is in code page 1252; U+4E2D and U+0416 are not.
    EXPECT_EQ(ToAnsiPath(L"C:\\Desktop\\caf\u00e9"), "C:\\Desktop\\caf\xe9");
    const std::string d(1, DefaultAnsiCharacter());
    EXPECT_EQ(ToAnsiPath(L"C:\\x\u4e2dy\u0416"), "C:\\x" + d + "y" + d);
    EXPECT_EQ(ToAnsiPath(L""), "");
}

TEST(VostrinApi, LibraryReceivesAnsiPathsAndEmptyStringsNotNull)
{
    LockJournal journal;
    TempFolder folder;
    const std::wstring wide = folder.Path() + L"file\u4e2d";
    LockAppend(wide);
    LockRemove(wide);
    LockAppend(L"");

    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, "append");
    EXPECT_EQ(calls[0].path, ToAnsiPath(folder.Path()) + "file" + DefaultAnsiCharacter());
    EXPECT_EQ(calls[1].operation, "remove");
    EXPECT_EQ(calls[1].path, calls[0].path);
    // The library ignores a null pointer; an empty string reaches it as a call.
    EXPECT_EQ(calls[2].operation, "append");
    EXPECT_EQ(calls[2].path, "");
}

TEST(StandinLock, HoldsAFileAgainstDeleteUntilRemoved)
{
    TempFolder folder;
    const std::wstring path = folder.Path() + L"held";
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));

    LockAppend(path);
    LockAppend(path);  // a second hold on the same path
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    LockRemove(path);  // releases every hold
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "error " << GetLastError();

    // Harmless: unknown paths, missing files, empty text.
    LockRemove(path);
    LockAppend(folder.Path() + L"never-created");
    LockRemove(L"");
    EXPECT_FALSE(FileExists(folder.Path() + L"never-created"));
}

}  // namespace
