// The delete asks the system what DeleteFileW asks on it. This Wine knows
// only the classic disposition (the extended class answers 87), so the
// order and the fallback are shown through a stand-in for the system call.
#include "lock/FileThroughHandle.h"

#include <windows.h>

#include <gtest/gtest.h>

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

// The real system call behind the fallback: the name is gone once the file
// is let go; a file with a mapped view refuses the classic disposition, as
// a lock that refuses only the delete does.
TEST(DeleteDisposition, FallbackReallyDeletesAndAMappedFileRefusesIt)
{
    TempFolder folder;
    for (bool extendedFirst : {true, false}) {
        for (bool mapped : {false, true}) {
            SCOPED_TRACE(std::string(extendedFirst ? "extended first" : "classic alone") + (mapped ? ", mapped" : ""));
            const std::wstring path = folder.Path() + L"file" + std::to_wstring(extendedFirst) + std::to_wstring(mapped);
            ScopedHandle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, 0,
                                            nullptr));
            ASSERT_TRUE(writer) << "error " << GetLastError();
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(writer.Get(), "x", 1, &written, nullptr));
            ScopedHandle mapping;
            if (mapped)
                mapping = ScopedHandle(CreateFileMappingW(writer.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
            ASSERT_EQ(static_cast<bool>(mapping), mapped);
            void* view = mapped ? MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
            ScopedHandle file = OpenAtPath(path, DELETE, kShareAll);
            ASSERT_TRUE(file);
            // POSIX semantics take a mapped file on NTFS from Windows 10 1903;
            // this Wine knows only the classic class, which refuses it.
            const bool taken = !mapped || (extendedFirst && !SystemIsWine() && DeleteFileAsksExtendedDisposition());
            EXPECT_EQ(MarkForDeletion(file.Get(), SetFileInformationByHandle, extendedFirst), taken);
            file.Reset();
            if (view)
                UnmapViewOfFile(view);
            mapping.Reset();
            writer.Reset();
            EXPECT_EQ(NameStands(path), !taken);
        }
    }
}

}  // namespace
