/*
 * Checks that a folder opened through HeldFolder cannot be renamed or removed while held, and that
 * files made through it land in that very folder, whatever its path now leads to. Open and
 * CreateNewFile give an empty result on failure and leave the reason in GetLastError, which must
 * be read before another system call replaces it.
 */
#include "platform/HeldFolder.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

// Works for files and folders alike. Any failure to read the attributes counts as absent.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// While held, the folder keeps its name, and new files go into it even when
// a folder above it has been renamed (this Wine allows that).
TEST(HeldFolder, KeepsItsNameAndTakesNewFilesWhereverItsPathLeads)
{
    // Declared first and so destroyed last, after the handles into it are closed.
    TempFolder root;
    const std::wstring above = root.Path() + L"above", folder = above + L"\\held\\";
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const auto held = HeldFolder::Open(folder);
    ASSERT_TRUE(held) << GetLastError();
    EXPECT_EQ(held->Path(), folder);

    EXPECT_FALSE(MoveFileExW((above + L"\\held").c_str(), (above + L"\\moved").c_str(), 0));
    // A sharing violation shows that the open handle is what blocks the rename.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(RemoveDirectoryW((above + L"\\held").c_str()));

    if (!MoveFileExW(above.c_str(), (root.Path() + L"elsewhere").c_str(), 0)) {
        // Windows refuses to rename a folder with open handles beneath it (this
        // Wine takes it): the path still leads to the held folder.
        const DWORD error = GetLastError();
        EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
        ScopedHandle file = held->CreateNewFile(L"new", GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(file) << GetLastError();
        EXPECT_TRUE(Exists(folder + L"new"));
        return;
    }
    // The old path now leads to a different, empty folder. A file made by path would land there,
    // one made through the held folder lands under "elsewhere".
    ASSERT_TRUE(CreateDirectoryW(above.c_str(), nullptr) && CreateDirectoryW(folder.c_str(), nullptr))
        << "a new folder at the old path";
    ScopedHandle file = held->CreateNewFile(L"new", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(file) << GetLastError();
    EXPECT_TRUE(Exists(root.Path() + L"elsewhere\\held\\new"));
    EXPECT_FALSE(Exists(folder + L"new")) << "made by the path";
}

TEST(HeldFolder, NothingThatStandsAtTheNameIsTaken)
{
    TempFolder folder;
    const auto held = HeldFolder::Open(folder.Path());
    ASSERT_TRUE(held);
    ASSERT_TRUE(CreateDirectoryW((folder.Path() + L"folder").c_str(), nullptr));
    // Stays open with no sharing for the whole test, so the name remains occupied during the
    // attempts.
    const ScopedHandle existing(CreateFileW((folder.Path() + L"file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(existing);
    for (const wchar_t* name : {L"file", L"folder"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_FALSE(held->CreateNewFile(name, GENERIC_READ, FILE_SHARE_READ));
        const DWORD error = GetLastError();
        // Which code comes back may depend on the system and on what stands there, so each of the
        // three is accepted.
        EXPECT_TRUE(error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
            << error;
    }
}

TEST(HeldFolder, AFileOrAMissingNameIsNoFolder)
{
    TempFolder folder;
    const std::wstring file = folder.Path() + L"file";
    // The temporary handle closes at the end of this statement. The file stays, and Open cannot
    // fail merely because it is in use.
    ScopedHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(Exists(file));
    EXPECT_FALSE(HeldFolder::Open(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(HeldFolder::Open(folder.Path() + L"missing\\"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
