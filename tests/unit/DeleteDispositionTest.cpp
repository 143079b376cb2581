// The delete asks the system what DeleteFileW asks on it. This Wine knows
// only the classic disposition (the extended class answers 87), so the
// order and the fallback are shown through a stand-in for the system call.
#include "lock/FileThroughHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/Links.h"
#include "support/TempFolder.h"

namespace {

// What the stand-in was asked: the class and the flags it carried.
struct Asked {
    FILE_INFO_BY_HANDLE_CLASS kind;
    DWORD flags;  // the extended flags, or the classic DeleteFile
    bool operator==(const Asked&) const = default;
};

constexpr DWORD kPosixDelete = 0x1 | 0x2;  // delete, POSIX semantics

TEST(DeleteDisposition, ExtendedFirstAndTheClassicOneOnEveryErrorButARefusal)
{
    constexpr DWORD kTaken = 0;
    const struct {
        const char* what;
        bool extendedFirst;
        DWORD extendedError, classicError;  // kTaken: the call succeeds
        bool deleted;
        std::vector<Asked> asked;
    } cases[] = {
        {"extended taken", true, kTaken, kTaken, true, {{kFileDispositionInfoEx, kPosixDelete}}},
        {"class unknown (older Windows, this Wine)", true, ERROR_INVALID_PARAMETER, kTaken, true,
         {{kFileDispositionInfoEx, kPosixDelete}, {FileDispositionInfo, TRUE}}},
        {"file system without POSIX semantics", true, ERROR_NOT_SUPPORTED, kTaken, true,
         {{kFileDispositionInfoEx, kPosixDelete}, {FileDispositionInfo, TRUE}}},
        {"not implemented by the file system", true, ERROR_INVALID_FUNCTION, ERROR_ACCESS_DENIED, false,
         {{kFileDispositionInfoEx, kPosixDelete}, {FileDispositionInfo, TRUE}}},
        // A non-Windows file server's answer for a class it does not know.
        {"invalid level (a file server)", true, ERROR_INVALID_LEVEL, kTaken, true,
         {{kFileDispositionInfoEx, kPosixDelete}, {FileDispositionInfo, TRUE}}},
        {"any other error", true, ERROR_GEN_FAILURE, kTaken, true,
         {{kFileDispositionInfoEx, kPosixDelete}, {FileDispositionInfo, TRUE}}},
        {"lock violation", true, ERROR_LOCK_VIOLATION, kTaken, false, {{kFileDispositionInfoEx, kPosixDelete}}},
        {"the delete itself refused", true, ERROR_ACCESS_DENIED, kTaken, false, {{kFileDispositionInfoEx, kPosixDelete}}},
        {"sharing refused", true, ERROR_SHARING_VIOLATION, kTaken, false, {{kFileDispositionInfoEx, kPosixDelete}}},
        {"a system whose DeleteFileW asks the classic one", false, kTaken, kTaken, true, {{FileDispositionInfo, TRUE}}},
        {"the classic one refused", false, kTaken, ERROR_ACCESS_DENIED, false, {{FileDispositionInfo, TRUE}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Asked> asked;
        const SetFileInformation set = [&](HANDLE, FILE_INFO_BY_HANDLE_CLASS kind, void* information, DWORD size) {
            if (kind == kFileDispositionInfoEx) {
                EXPECT_EQ(size, sizeof(FileDispositionInfoExtended));
                asked.push_back({kind, static_cast<FileDispositionInfoExtended*>(information)->Flags});
                SetLastError(c.extendedError);
                return c.extendedError == kTaken ? TRUE : FALSE;
            }
            EXPECT_EQ(size, sizeof(FILE_DISPOSITION_INFO));
            asked.push_back({kind, static_cast<DWORD>(static_cast<FILE_DISPOSITION_INFO*>(information)->DeleteFile)});
            SetLastError(c.classicError);
            return c.classicError == kTaken ? TRUE : FALSE;
        };
        EXPECT_EQ(MarkForDeletion(nullptr, set, c.extendedFirst), c.deleted);
        EXPECT_EQ(asked, c.asked);
    }
}

// DeleteFileW asks the extended disposition first from Windows 10 version
// 1903 (build 18362) on.
TEST(DeleteDisposition, ExtendedFirstFromWindows10Version1903)
{
    const struct {
        DWORD major, build;
        bool extendedFirst;
    } cases[] = {
        {6, 9600, false},  {10, 17763, false}, {10, 18361, false},
        {10, 18362, true}, {10, 19045, true},  {10, 22631, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.build));
        EXPECT_EQ(DeleteFileAsksExtendedDispositionOn(c.major, c.build), c.extendedFirst);
    }
}

// The real system call behind the fallback: the name is gone once the file
// is let go. A file with a mapped view refuses the classic disposition
// (STATUS_CANNOT_DELETE, "an existing mapped view"); what the extended one
// makes of it is DeleteFileW's to say, below.
TEST(DeleteDisposition, FallbackReallyDeletesAndTheClassicOneRefusesAMappedFile)
{
    TempFolder folder;
    const struct {
        const char* what;
        bool extendedFirst, mapped, taken;
    } cases[] = {
        {"extended first", true, false, true},
        {"classic alone", false, false, true},
        {"classic alone, mapped", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = folder.Path() + L"file" + std::to_wstring(c.extendedFirst) + std::to_wstring(c.mapped);
        ScopedHandle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, 0,
                                        nullptr));
        ASSERT_TRUE(writer) << "error " << GetLastError();
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer.Get(), "x", 1, &written, nullptr));
        ScopedHandle mapping;
        if (c.mapped)
            mapping = ScopedHandle(CreateFileMappingW(writer.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
        ASSERT_EQ(static_cast<bool>(mapping), c.mapped);
        void* view = c.mapped ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
        ScopedHandle file = OpenAtPath(path, DELETE, kShareAll);
        ASSERT_TRUE(file);
        EXPECT_EQ(MarkForDeletion(file.Get(), SetFileInformationByHandle, c.extendedFirst), c.taken);
        file.Reset();
        if (view)
            UnmapViewOfFile(view);
        mapping.Reset();
        writer.Reset();
        EXPECT_EQ(NameStands(path), !c.taken);
    }
}

// The tool's delete answers as a user's delete does (attrib -r, then del:
// DeleteFileW), on whatever system runs it: twin files in each condition,
// one for each. A lock that refuses DeleteFileW is thus refused the tool's
// delete, and nothing that DeleteFileW gets past stops the tool's.
TEST(DeleteDisposition, TheToolsDeleteAnswersAsDeleteFileWDoes)
{
    enum class Condition { Nothing, MappedView, HolderSharingNoDelete, HolderSharingDelete, ReadOnly };
    const struct {
        const char* what;
        Condition condition;
    } cases[] = {
        {"nothing else", Condition::Nothing},
        {"a mapped view", Condition::MappedView},
        {"a holder that shares read and write", Condition::HolderSharingNoDelete},
        {"a holder that shares delete too", Condition::HolderSharingDelete},
        {"read-only", Condition::ReadOnly},
    };
    TempFolder folder;
    bool wineOwn = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool taken[2] = {};
        std::wstring paths[2];
        for (int twin = 0; twin < 2; ++twin) {
            const std::wstring path = paths[twin] =
                folder.Path() + L"twin" + std::to_wstring(static_cast<int>(c.condition)) + std::to_wstring(twin);
            ScopedHandle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                            0, nullptr));
            ASSERT_TRUE(writer) << "error " << GetLastError();
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(writer.Get(), "x", 1, &written, nullptr));
            ScopedHandle mapping, holder;
            void* view = nullptr;
            switch (c.condition) {
            case Condition::MappedView:
                mapping = ScopedHandle(CreateFileMappingW(writer.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
                view = mapping ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
                ASSERT_NE(view, nullptr) << "error " << GetLastError();
                break;
            case Condition::HolderSharingNoDelete:
            case Condition::HolderSharingDelete:
                holder = ScopedHandle(CreateFileW(
                    path.c_str(), GENERIC_READ,
                    c.condition == Condition::HolderSharingDelete ? kShareAll : FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
                ASSERT_TRUE(holder) << "error " << GetLastError();
                break;
            case Condition::ReadOnly:
                ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
                break;
            case Condition::Nothing:
                break;
            }
            // The tool's writer is long gone by its delete.
            if (c.condition != Condition::MappedView)
                writer.Reset();
            if (twin == 0) {
                if (c.condition == Condition::ReadOnly)
                    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                taken[0] = DeleteFileW(path.c_str()) != FALSE;
            } else {
                ScopedHandle identity = OpenForAttributes(path);
                ASSERT_TRUE(identity) << "error " << GetLastError();
                const std::optional<FileId> id = FileIdOf(identity.Get());
                ASSERT_TRUE(id);
                taken[1] = DeleteIfSameFile(path, identity, *id) == DeleteOutcome::Deleted;
            }
            if (view)
                UnmapViewOfFile(view);
        }
        if (c.condition == Condition::MappedView && SystemIsWine() && taken[0] && !taken[1]) {
            wineOwn = true;
        } else {
            EXPECT_EQ(taken[1], taken[0]) << "DeleteFileW " << (taken[0] ? "took" : "refused") << " its twin";
        }
        for (const std::wstring& path : paths) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
    if (wineOwn)
        GTEST_SKIP() << kWineDeletesMappedFiles;
}

}  // namespace
