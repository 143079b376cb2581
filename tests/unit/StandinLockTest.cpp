// The stand-in lock library itself, through the program's own binding.
#include <windows.h>

#include <gtest/gtest.h>

#include "lock/FileThroughHandle.h"
#include "lock/VostrinApi.h"
#include "support/LockJournal.h"
#include "support/TempFolder.h"

namespace {

TEST(StandinLock, HoldsAFileAgainstDeleteUntilRemoved)
{
    const LockLibrary lock = ImportedLockLibrary();
    TempFolder folder;
    const std::wstring path = folder.Path() + L"held";
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    const std::string ansi(path.begin(), path.end());

    lock.append(ansi.c_str());
    lock.append(ansi.c_str());  // a second hold on the same path
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    lock.remove(ansi.c_str());  // releases every hold
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "error " << GetLastError();

    // Harmless: unknown paths, missing files, empty text.
    lock.remove(ansi.c_str());
    const std::string never = ansi + "-never-created";
    lock.append(never.c_str());
    lock.remove("");
    EXPECT_FALSE(FileExists(folder.Path() + L"held-never-created"));
}

TEST(StandinLock, HandleBasedDeleteIsRefusedAsDeleteFileIs)
{
    const LockLibrary lock = ImportedLockLibrary();
    TempFolder folder;
    const std::wstring path = folder.Path() + L"held";
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    // Followed as a test file is: attribute access, opened while writable.
    ScopedHandle identity = OpenAtPath(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string ansi(path.begin(), path.end());
    lock.append(ansi.c_str());

    EXPECT_FALSE(DeleteFileW(path.c_str()));
    const DWORD byName = GetLastError();
    const FileId id = *FileIdOf(identity.Get());
    EXPECT_EQ(DeleteIfSameFile(path, identity, id), DeleteOutcome::Refused);
    const DWORD byHandle = GetLastError();
    EXPECT_EQ(byName, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(byHandle, byName);
    EXPECT_NE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "read-only not put back";

    lock.remove(ansi.c_str());
    EXPECT_EQ(DeleteIfSameFile(path, identity, id), DeleteOutcome::Deleted);
    // Gone as the delete returns: no moment in which another program's open
    // could find it pending and keep its name (this Wine lets such an open in).
    EXPECT_FALSE(identity);
    EXPECT_FALSE(FileExists(path));
}

TEST(StandinLock, LoadedLibraryIsTheOneBesideTheProgram)
{
    LockJournal journal;
    const LockLibrary lock = LoadLockLibrary();
    ASSERT_TRUE(lock.append);
    ASSERT_TRUE(lock.remove);
    lock.append("");
    const auto calls = journal.Calls();
    ASSERT_EQ(calls.size(), 1u) << "another Vostrin.dll answered";
    EXPECT_EQ(calls[0].operation, "append");
    EXPECT_EQ(calls[0].path, "");
}

}  // namespace
