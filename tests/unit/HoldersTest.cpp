// Who holds a file, weighed from scripted answers of the system: the file
// system's list of processes (class 47, as Windows answers on a local
// volume), read in the layout that names this process, and the handle list.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "lock/Detection.h"
#include "lock/Holders.h"
#include "platform/FileProcesses.h"

namespace {

// An answer of class 47 as the bytes of a struct whose ids are `Id` wide.
template <typename Id>
std::vector<BYTE> AnswerBytes(const std::vector<DWORD>& ids)
{
    const size_t first = sizeof(Id) > sizeof(ULONG) ? sizeof(Id) : sizeof(ULONG);
    std::vector<BYTE> bytes(first + ids.size() * sizeof(Id));
    const ULONG count = static_cast<ULONG>(ids.size());
    std::memcpy(bytes.data(), &count, sizeof count);
    for (size_t i = 0; i < ids.size(); ++i) {
        const Id id = ids[i];
        std::memcpy(bytes.data() + first + i * sizeof(Id), &id, sizeof id);
    }
    return bytes;
}

TEST(ProcessIdsFromAnswer, ReadInTheLayoutThatNamesThisProcess)
{
    const DWORD self = 4242;
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        std::optional<std::vector<DWORD>> ids;
    } cases[] = {
        {"this process's own layout", AnswerBytes<ULONG_PTR>({self, 77}), std::vector<DWORD>{self, 77}},
        {"64-bit ids, as WOW64 may leave them", AnswerBytes<ULONGLONG>({77, self}), std::vector<DWORD>{77, self}},
        {"a list without this process, which always has the file open", AnswerBytes<ULONG_PTR>({77, 78}),
         std::nullopt},
        {"an empty list", AnswerBytes<ULONG_PTR>({}), std::nullopt},
        {"a count past the answer's end", [] {
             std::vector<BYTE> bytes = AnswerBytes<ULONG_PTR>({self});
             const ULONG count = 1000;
             std::memcpy(bytes.data(), &count, sizeof count);
             return bytes;
         }(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProcessIdsFromAnswer(c.bytes.data(), c.bytes.size(), self), c.ids);
    }
}

TEST(WhoHolds, TheFileSystemsAnswerDecidesWhereItNamesThisProcess)
{
    const DWORD self = GetCurrentProcessId();
    const HANDLE file = reinterpret_cast<HANDLE>(0x40);
    const HANDLE lockHandle = reinterpret_cast<HANDLE>(0x44);
    const ProcessHandle holder{9001, reinterpret_cast<HANDLE>(0x88)};
    using Ids = std::optional<std::vector<DWORD>>;
    const struct {
        const char* what;
        Ids named;                              // class 47; nullopt: no answer
        std::optional<FileHandles> handles;     // the handle list; nullopt: no answer
        bool remote;
        std::optional<std::vector<DWORD>> others;  // nullopt: the system cannot tell
    } cases[] = {
        {"the file system names this process and another", Ids{{self, 9001}},
         FileHandles{{file, lockHandle}, std::nullopt}, false, std::vector<DWORD>{9001}},
        {"the file system names this process alone", Ids{{self}}, FileHandles{{file, lockHandle}, std::nullopt}, false,
         std::vector<DWORD>{}},
        {"an answer without this process: the handle list speaks", Ids{{9002}},
         FileHandles{{file}, std::vector<ProcessHandle>{holder}}, false, std::vector<DWORD>{9001}},
        {"an answer without this process, and no handle list", Ids{{9002}}, std::nullopt, false, std::nullopt},
        {"no file system answer: the handle list speaks", std::nullopt,
         FileHandles{{file, lockHandle}, std::vector<ProcessHandle>{}}, false, std::vector<DWORD>{}},
        {"a handle list that could not ask every process", std::nullopt, FileHandles{{file}, std::nullopt}, false,
         std::nullopt},
        {"another machine's volume: no list of this machine names its holders", Ids{{self}},
         FileHandles{{file}, std::vector<ProcessHandle>{}}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DetectionServices services;
        services.processesUsing = [&](HANDLE) { return c.named; };
        std::vector<bool> askedForOthers;
        services.handlesOnFile = [&](HANDLE, bool withOthers) {
            askedForOthers.push_back(withOthers);
            return c.handles;
        };
        services.remoteVolume = [&](HANDLE) { return c.remote; };
        const std::optional<Holding> holding = WhoHolds(file, services);
        ASSERT_EQ(holding.has_value(), c.others.has_value());
        if (!holding)
            continue;
        EXPECT_EQ(holding->others, *c.others);
        ASSERT_TRUE(holding->own.has_value());
        EXPECT_EQ(*holding->own, c.handles->own);
        // Other processes' handles are asked for only where the file system did not answer.
        const bool fileSystemAnswered = c.named && std::count(c.named->begin(), c.named->end(), self);
        EXPECT_EQ(askedForOthers, std::vector<bool>{!fileSystemAnswered});
    }
}

// The lock's handle: one of this process's in both answers that was not
// there before the lock's call. None counts where the handles from before
// are unknown, for every handle of the tool's own would pass then.
TEST(WhoHolds, TheLocksHandleIsOneThatCameWithTheLocksCallAndStayed)
{
    const auto h = [](int value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); };
    const auto holding = [](std::vector<HANDLE> own) {
        Holding held;
        held.own = std::move(own);
        return held;
    };
    const std::vector<HANDLE> before{h(0x40)};
    EXPECT_TRUE(LockHandleIn(holding({h(0x40), h(0x44)}), holding({h(0x44), h(0x40)}), before));
    EXPECT_FALSE(LockHandleIn(holding({h(0x40)}), holding({h(0x40)}), before)) << "the tool's own handle";
    EXPECT_FALSE(LockHandleIn(holding({h(0x40), h(0x44)}), holding({h(0x40)}), before)) << "gone by the second answer";
    EXPECT_FALSE(LockHandleIn(holding({h(0x40)}), holding({h(0x40), h(0x48)}), before)) << "not there at the first";
    EXPECT_FALSE(LockHandleIn(holding({h(0x40), h(0x44)}), holding({h(0x40), h(0x44)}), std::nullopt))
        << "the handles from before unknown";
    Holding unknown;
    EXPECT_FALSE(LockHandleIn(unknown, holding({h(0x44)}), before)) << "this process's handles unknown";
}

TEST(ProcessName, NamedAsWindowsCanNameThem)
{
    const auto image = [](DWORD id) -> std::wstring {
        return id == 1234 ? L"C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\MsMpEng.exe" : L"";
    };
    EXPECT_EQ(ProcessNameFrom(4, image), L"System (4)");
    EXPECT_EQ(ProcessNameFrom(1234, image), L"MsMpEng.exe (1234)");
    EXPECT_EQ(ProcessNameFrom(77, image), L"process 77");
    // This process, through the system for real.
    EXPECT_NE(ProcessName(GetCurrentProcessId()).find(L"lock_tests.exe ("), std::wstring::npos);
}

}  // namespace
